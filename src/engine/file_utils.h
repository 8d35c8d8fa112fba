#pragma once
// The service kit's small file helpers. They sit in the platform layer so that the downloader,
// the save file, the promotion cache and the game server pack and check with one implementation:
//
//   VintrelTools::MD5Utils::GetMD5HashFromFile(path);        // "" when missing, else 32 hex digits
//   auto packed = VintrelTools::ZipUtils::CompressString(text);    // gzip, then Base64
//   auto text = VintrelTools::ZipUtils::DecompressString(packed);  // throws on damaged input
//   VintrelTools::ResourceIOTool::WriteStringByFile(path, text);    // whole file, UTF-8, no BOM
//   VintrelTools::ResourceIOTool::ReadStringByFile(path);           // "" when missing
//   VintrelTools::NetworkTool::IsNetworkReachability();              // a network is attached
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace VintrelTools {

class MD5Utils {
public:
    // "" when the file does not exist; otherwise the MD5 of the whole file, read in blocks, as
    // 32 lower-case hexadecimal digits. A read error throws std::runtime_error
    // "GetMD5HashFromFile() fail,error:" + the reason.
    static std::string GetMD5HashFromFile(const std::string& path);
    static std::string GetMD5HashFromString(const std::string& bytes);
};

class ZipUtils {
public:
    // The UTF-8 bytes of text, gzip-compressed, as Base64 (no line breaks).
    static std::string CompressString(const std::string& text);
    // The inverse. Throws std::runtime_error on text that is not Base64, data that is not gzip
    // (or is cut short), or output beyond MaxDecompressedBytes() (a small packed text must not
    // unpack into gigabytes).
    static std::string DecompressString(const std::string& text);
    // The same with a cap of its own, for a caller (the game server) whose limit is not the
    // process-wide one.
    static std::string DecompressString(const std::string& text, int64_t maxBytes);

    // The unpacked text piece by piece, so a reader that needs only part of it (the game
    // server's version read) holds one piece at a time and never the whole text:
    //   ZipUtils::Inflater in(packed, maxBytes);
    //   for (std::string_view piece = in.Next(); !piece.empty(); piece = in.Next()) ...
    class Inflater {
    public:
        // Throws std::runtime_error for text that is not Base64.
        Inflater(const std::string& packed, int64_t maxBytes);
        ~Inflater();
        Inflater(const Inflater&) = delete;
        Inflater& operator=(const Inflater&) = delete;
        // The next piece (at most 16 KB; valid until the next call), empty once the text is
        // done. Throws std::runtime_error as DecompressString does, at the piece where the
        // fault shows (data that is not gzip or is cut short, more than maxBytes unpacked).
        std::string_view Next();

    private:
        struct State;
        std::unique_ptr<State> s_;
    };

    static void SetMaxDecompressedBytes(int64_t bytes);
    static int64_t MaxDecompressedBytes();

    static std::string Base64Encode(const std::string& bytes);
    static std::string Base64Decode(const std::string& text);  // throws on bad input
};

class ResourceIOTool {
public:
    // The whole file as text; a missing file logs "path dont exists ! : " + path and gives "".
    static std::string ReadStringByFile(const std::string& path);
    // Creates the folder and replaces the file with content. The new text goes to a temporary
    // file synced and renamed over the old one, so a failed write leaves the old file whole
    // (engine::WriteWholeFile). Errors are logged ("File Create Fail! \n" + path and the
    // system's reason) and not passed on; returns whether it worked.
    static bool WriteStringByFile(const std::string& path, const std::string& content);
};

class NetworkTool {
public:
    // True when a network is attached (carrier data or local network), with a log line either way.
    static bool IsNetworkReachability();
};

}  // namespace VintrelTools
