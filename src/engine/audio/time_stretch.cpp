#include "engine/audio/time_stretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace engine {

namespace {
constexpr int kIn = 1024;   // clip frames handed to the stretcher at most at once
constexpr int kOut = 2048;  // stream frames made ready at most per pass

int16_t ToPcm(float v) {
    return int16_t(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L));
}
}  // namespace

int64_t TimeStretchStream::StretchedFrames(int64_t clipFrames, double tempo) {
    if (clipFrames <= 0 || tempo <= 0.0) return 0;
    return int64_t(std::ceil(double(clipFrames) / tempo - 1e-9));
}

TimeStretchStream::TimeStretchStream(std::shared_ptr<const AudioClip> clip, double tempo,
                                     double aheadSeconds)
    : clip_(std::move(clip)), tempo_(tempo) {
    if (!clip_) throw AudioError("time stretch: no clip");
    if (!(tempo_ >= minTempo && tempo_ <= maxTempo))
        throw AudioError("audio clip '" + clip_->name() + "': tempo " + std::to_string(tempo_) +
                         " is outside " + std::to_string(minTempo) + " to " +
                         std::to_string(maxTempo));
    if (clip_->samples() <= 0)
        throw AudioError("audio clip '" + clip_->name() + "' holds no sound");
    channels_ = clip_->channels();
    rate_ = clip_->frequency();
    total_ = StretchedFrames(clip_->samples(), tempo_);
    capacity_ = size_t(std::max<double>(aheadSeconds, 0.2) * rate_) + size_t(kOut);
    ring_.assign(capacity_ * size_t(channels_), 0);
    // The worker starts on the clip's first frames at once, so a voice that plays from the top
    // finds its first blocks ready.
    worker_ = std::thread([this] { Work(); });
}

TimeStretchStream::~TimeStretchStream() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
}

int64_t TimeStretchStream::FrameOf(double clipSeconds) const {
    return std::clamp<int64_t>(std::llround(clipSeconds * rate_ / tempo_), 0, total_);
}

double TimeStretchStream::ClipSeconds(double streamFrame) const {
    return streamFrame * tempo_ / double(rate_);
}

void TimeStretchStream::Seek(int64_t frame) {
    frame = std::clamp<int64_t>(frame, 0, total_);
    {
        std::lock_guard<std::mutex> lock(m_);
        if (frame == readPos_ && !touched_) return;
        readPos_ = madeTo_ = frame;
        head_ = size_ = 0;
        touched_ = false;
        ++seekGen_;
    }
    cv_.notify_all();
}

int TimeStretchStream::Read(int16_t* out, int frames) {
    std::unique_lock<std::mutex> lock(m_);
    const size_t n = std::min(size_, size_t(std::max(frames, 0)));
    const size_t ch = size_t(channels_);
    for (size_t done = 0; done < n;) {
        const size_t run = std::min(n - done, capacity_ - head_);
        std::memcpy(out + done * ch, ring_.data() + head_ * ch, run * ch * sizeof(int16_t));
        head_ = (head_ + run) % capacity_;
        done += run;
    }
    size_ -= n;
    readPos_ += int64_t(n);
    touched_ = true;
    lock.unlock();
    if (n > 0) cv_.notify_all();  // room for the worker
    return int(n);
}

int64_t TimeStretchStream::tell() const {
    std::lock_guard<std::mutex> lock(m_);
    return readPos_;
}

int64_t TimeStretchStream::Ready() const {
    std::lock_guard<std::mutex> lock(m_);
    return int64_t(size_);
}

bool TimeStretchStream::WaitReady(int64_t frames, double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                        [&] { return int64_t(size_) >= frames || madeTo_ >= total_; });
}

void TimeStretchStream::Work() {
    using RB = RubberBand::RubberBandStretcher;
    // The finer (R3) engine sounds best and, with its short window, stretches a song many times
    // faster than it plays on one core (bench/audio.cpp).
    RB st(size_t(rate_), size_t(channels_),
          RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionWindowShort, 1.0 / tempo_,
          1.0);
    st.setMaxProcessSize(kIn);
    std::unique_ptr<ClipStream> src = clip_->OpenStream();
    const size_t ch = size_t(channels_);
    std::vector<int16_t> pcm(size_t(kIn) * ch);
    std::vector<std::vector<float>> in(ch, std::vector<float>(kIn, 0.0f));
    std::vector<std::vector<float>> out(ch, std::vector<float>(kOut, 0.0f));
    std::vector<float*> inPtr(ch), outPtr(ch);
    for (size_t c = 0; c < ch; ++c) {
        inPtr[c] = in[c].data();
        outPtr[c] = out[c].data();
    }
    std::vector<int16_t> made;
    made.reserve(size_t(kOut) * ch);

    uint64_t gen = 0;
    size_t skip = 0;        // stretcher output still to drop after a seek (its start delay)
    bool fedFinal = false;  // the clip's end has been handed over
    bool finished = false;  // the stretcher gave everything it will
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        if (gen != seekGen_) {
            gen = seekGen_;
            const int64_t from = madeTo_;
            lock.unlock();
            st.reset();
            src->Seek(std::llround(double(from) * tempo_));
            // Zeros before the first frame, and as much of the output dropped, line frame `from`
            // up with the clip's frame from x tempo exactly.
            for (auto& c : in) std::fill(c.begin(), c.end(), 0.0f);
            for (size_t pad = st.getPreferredStartPad(); pad > 0;) {
                const size_t n = std::min(pad, size_t(kIn));
                st.process(inPtr.data(), n, false);
                pad -= n;
            }
            skip = st.getStartDelay();
            fedFinal = finished = false;
            lock.lock();
            continue;
        }
        if (madeTo_ >= total_ || capacity_ - size_ < size_t(kOut)) {
            cv_.wait(lock);
            continue;
        }
        const int64_t want = std::min<int64_t>(kOut, total_ - madeTo_);
        lock.unlock();

        made.clear();
        while (made.empty() && !finished) {
            const int avail = st.available();
            if (avail > 0) {
                // No more than this pass takes: what stays in the stretcher comes out next time.
                const size_t room = skip + size_t(want) - made.size() / ch;
                const size_t n =
                    st.retrieve(outPtr.data(), std::min({size_t(avail), size_t(kOut), room}));
                const size_t from = std::min(skip, n);
                skip -= from;
                for (size_t i = from; i < n; ++i)
                    for (size_t c = 0; c < ch; ++c) made.push_back(ToPcm(out[c][i]));
                continue;
            }
            if (avail < 0 || fedFinal) {
                finished = true;  // everything handed over and taken out
                continue;
            }
            const size_t need = std::clamp<size_t>(st.getSamplesRequired(), 1, size_t(kIn));
            const int got = src->Read(pcm.data(), int(need));
            if (got <= 0) {
                st.process(inPtr.data(), 0, true);
                fedFinal = true;
                continue;
            }
            for (int i = 0; i < got; ++i)
                for (size_t c = 0; c < ch; ++c)
                    in[c][size_t(i)] = float(pcm[size_t(i) * ch + c]) / 32768.0f;
            st.process(inPtr.data(), size_t(got), false);
        }
        // Past the stretcher's last output the stream is silence up to its length.
        if (made.empty() && finished) made.assign(size_t(want) * ch, 0);

        lock.lock();
        if (gen != seekGen_) continue;  // sought meanwhile: what was made is for nothing
        const size_t n = made.size() / ch;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = (head_ + size_ + i) % capacity_;
            std::memcpy(ring_.data() + at * ch, made.data() + i * ch, ch * sizeof(int16_t));
        }
        size_ += n;
        madeTo_ += int64_t(n);
        cv_.notify_all();
    }
}

}  // namespace engine
