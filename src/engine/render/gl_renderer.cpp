/*
 * Draws a frame with OpenGL ES 3: for each view the scene collection gives, opaque meshes, then
 * transparent meshes, then effects, and after all views the interface on top. Init must succeed in
 * a current GL context before Render. Meshes and pictures are uploaded on first use, kept in maps
 * by address and refreshed when their version changes. Opaque objects that share mesh, picture and
 * winding are drawn together with per-instance data. Some GL state is mirrored in fields so that
 * repeated settings can be skipped, and each view resets both sides together.
 */
#include "engine/render/gl_renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>
#include <tuple>
#include <unordered_map>

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/render_list.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/render/ui_overlay.h"

namespace engine {

namespace {

// The mesh shaders come in two builds: with a picture (TEXTURED defined) and without, which
// saves the picture's coordinates on every vertex and pixel of the many plain-coloured objects.
const char* kMeshVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
// The object's model and normal matrices and its material's colours: per instance in an
// instanced draw of many objects of one mesh and picture, else one value for the draw. (Mesa's
// software renderer takes some 25 us a draw over a change of uniforms, next to nothing over a
// change of these.)
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec3 aNormalMat0;
layout(location = 8) in vec3 aNormalMat1;
layout(location = 9) in vec3 aNormalMat2;
layout(location = 10) in vec4 aColor;
layout(location = 11) in vec4 aEmissive;  // rgb; w: 1 unlit, + 2 fogged
layout(location = 12) in vec4 aUvScaleOffset;
uniform mat4 uViewProj;
flat out vec4 vColor;
flat out vec4 vEmissive;
out vec3 vNormal;
#ifdef TEXTURED
out vec2 vUv;
#endif
out vec3 vWorld;
void main() {
    vec4 w = mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = mat3(aNormalMat0, aNormalMat1, aNormalMat2) * aNormal;
    vColor = aColor;
    vEmissive = aEmissive;
#ifdef TEXTURED
    vUv = aUv * aUvScaleOffset.xy + aUvScaleOffset.zw;
#endif
    gl_Position = uViewProj * w;
}
)";

// Fragment shaders work in full precision: every OpenGL ES 3 device has it in fragment shaders,
// and Mesa's software renderer shades a screen of our mesh shader in half the CPU time with it
// than with medium precision.
const char* kMeshFs = R"(
precision highp float;
in vec3 vNormal;
#ifdef TEXTURED
in vec2 vUv;
uniform sampler2D uTex;
#endif
in vec3 vWorld;
flat in vec4 vColor;
flat in vec4 vEmissive;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCamPos;
uniform vec4 uFog;       // start, end (whether an object is fogged comes with it)
uniform vec3 uFogColor;
out vec4 fragColor;
void main() {
    // Pictures are stored top row first; mesh uv has v up.
    vec4 c = vColor;
#ifdef TEXTURED
    c *= texture(uTex, vec2(vUv.x, 1.0 - vUv.y));
#endif
    vec3 rgb = c.rgb;
    if (mod(vEmissive.w, 2.0) < 0.5) {
        vec3 n = normalize(vNormal);
        // Both faces lit alike: open shapes show their inside faces too.
        float d = abs(dot(n, -uLightDir));
        rgb *= uAmbient + uLightColor * d;
    }
    rgb += vEmissive.rgb;
    if (vEmissive.w > 1.5) {
        float dist = length(vWorld - uCamPos);
        float f = clamp((uFog.y - dist) / max(uFog.y - uFog.x, 1e-4), 0.0, 1.0);
        rgb = mix(uFogColor, rgb, f);
    }
    fragColor = vec4(rgb, c.a);
}
)";

// Effect vertices come in world space already, so there is no model matrix and the position itself
// serves for the fog distance.
const char* kEffectVs = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
out vec3 vWorld;
void main() {
    vUv = aUv;
    vColor = aColor;
    vWorld = aPos;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// uFog.z switches fog on for the whole draw. With fog from 0 to 300, a pixel 75 away gets f = 225
// / 300 = 0.75 and keeps three quarters of its own colour. Scaling alpha fades an additive effect
// because its blend multiplies the colour by alpha before adding it.
const char* kEffectFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
uniform sampler2D uTex;
uniform vec4 uTint;
uniform vec3 uCamPos;
uniform vec4 uFog;
uniform vec3 uFogColor;
uniform int uAdditive;
out vec4 fragColor;
void main() {
    vec4 c = vColor * uTint * texture(uTex, vec2(vUv.x, 1.0 - vUv.y));
    if (uFog.z > 0.5) {
        float dist = length(vWorld - uCamPos);
        float f = clamp((uFog.y - dist) / max(uFog.y - uFog.x, 1e-4), 0.0, 1.0);
        // Glows fade out into fog; blended effects take the fog colour.
        if (uAdditive == 1) c.a *= f; else c.rgb = mix(uFogColor, c.rgb, f);
    }
    fragColor = c;
}
)";

// Positions are pixels from the top left with y down. On an 800 by 600 screen (400, 150) becomes x
// = 0 and y = 1 - 0.5 = 0.5, the middle of the upper half.
const char* kOverlayVs = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    vec2 ndc = vec2(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0);
    gl_Position = vec4(ndc, 0.0, 1.0);
}
)";

// The v coordinate is not flipped here, unlike in the mesh and effect shaders: interface vertices
// give v from the top row of the picture.
const char* kOverlayFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
    fragColor = vColor * texture(uTex, vUv);
}
)";

// Returns a shader object the caller must delete, or 0 with the compiler's message in log. A
// failed shader is deleted here, so the caller has nothing to free for it.
GLuint Compile(GLenum type, const char* src, std::string& log, const char* prefix) {
    GLuint s = glCreateShader(type);
    // A source starting with its own #version line is taken whole; else the version and the
    // build's defines come first.
    const char* parts[] = {prefix, src};
    // GLSL ES accepts #version only at the very start of the source, so a prefix in front of a
    // source that has its own would break it.
    if (std::strncmp(src, "#version", 8) == 0)
        glShaderSource(s, 1, &src, nullptr);
    else
        glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        log = buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Builds a program the caller owns, or logs the reason and returns 0 with its shaders released.
// The name in what only serves the log. The prefix has an effect only on sources without their own
// version line.
GLuint Link(const char* vs, const char* fs, const char* what,
            const char* prefix = "#version 300 es\n") {
    std::string log;
    GLuint v = Compile(GL_VERTEX_SHADER, vs, log, prefix);
    // The fragment shader is not tried after a vertex failure, so log holds the message of the
    // stage that failed.
    GLuint f = v ? Compile(GL_FRAGMENT_SHADER, fs, log, prefix) : 0;
    if (!v || !f) {
        LogErrorF("renderer: ", what, " shader does not compile: ", log);
        // If v exists here, the fragment stage failed and has already deleted itself; only the
        // vertex shader is left to release.
        if (v) glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Detached, the shader objects go at once (attached, a deleted one lives as long as the
    // program, with its compiled form).
    glDetachShader(p, v);
    glDetachShader(p, f);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
        LogErrorF("renderer: ", what, " shader does not link: ", buf);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// The GL copy of one mesh. The map's key is a bare address, which a new mesh may reuse after the
// old one dies; the weak owner tells the two apart, and the version tells whether the same mesh
// has changed since the upload.
struct GpuMesh {
    std::weak_ptr<const Mesh> owner;
    uint64_t version = 0;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    bool instanced = false;  // the per-instance arrays are on in the vertex array
};

// What an object gives its vertex shader: model matrix columns, normal matrix columns, then its
// material's colour, emissive colour with the unlit and fog flags, and picture scale and offset.
struct InstanceData {
    // These 37 floats, 148 bytes, are the stride of the instance buffer. MeshFor finds the fields
    // by offsetof, but their sizes must agree with the attribute types in the mesh vertex shader.
    float model[16];
    float normal[9];
    float color[4];
    float emissive[4];
    float uvScaleOffset[4];
};
// Locations 3 to 12 are per object; 0 to 2 belong to the vertex. These must match the layout
// numbers in kMeshVs. The 13 in use fit within the 16 that OpenGL ES 3 guarantees.
constexpr GLuint kFirstInstanceAttrib = 3;
// Four model columns, three normal columns, three material vectors.
constexpr GLuint kInstanceAttribs = 10;

// Packs an object for the shader, both for single and for instanced draws, so the two look the
// same. Fog needs the camera's switch, passed as fogged, and the material's consent.
InstanceData InstanceOf(const Mat4& model, const Material& m, bool fogged) {
    InstanceData d;
    std::memcpy(d.model, glm::value_ptr(model), sizeof d.model);
    // The inverse transpose keeps normals perpendicular to their surface under uneven scale: scale
    // (2, 1, 1) gives normals a factor of (0.5, 1, 1). The shader normalizes the length
    // afterwards.
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(model)));
    std::memcpy(d.normal, glm::value_ptr(nm), sizeof d.normal);
    std::memcpy(d.color, glm::value_ptr(m.baseColor), sizeof d.color);
    d.emissive[0] = m.emissive.r;
    d.emissive[1] = m.emissive.g;
    d.emissive[2] = m.emissive.b;
    // Two flags in one float: unlit and fogged gives 3. The shader reads unlit as the remainder by
    // 2, here 1, and fog as a value above 1.5. A lit, fogged object gives 2, whose remainder is 0.
    d.emissive[3] = (m.unlit ? 1.0f : 0.0f) + (fogged && m.receivesFog ? 2.0f : 0.0f);
    d.uvScaleOffset[0] = m.mainTextureScale.x;
    d.uvScaleOffset[1] = m.mainTextureScale.y;
    d.uvScaleOffset[2] = m.mainTextureOffset.x;
    d.uvScaleOffset[3] = m.mainTextureOffset.y;
    return d;
}

// The GL copy of one picture. owner is compared only by address and is never followed; alive
// detects that the picture is gone or that another now lives at its address.
struct GpuTexture {
    const Texture* owner = nullptr;
    std::weak_ptr<const Texture> alive;
    uint64_t version = 0;
    GLuint id = 0;
};

// A soft round spot: the stand-in picture for particles without a material.
std::shared_ptr<Texture> SoftSpot() {
    static std::shared_ptr<Texture> t = [] {
        const int n = 64;
        std::vector<uint8_t> px(size_t(n) * n * 4);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Samples are taken at pixel centres, so the spot is symmetric: column 0 lies at
                // -0.984 and column 63 at +0.984.
                float dx = (float(x) + 0.5f) / n * 2 - 1, dy = (float(y) + 0.5f) / n * 2 - 1;
                float r = std::sqrt(dx * dx + dy * dy);
                float a = std::clamp(1.0f - r, 0.0f, 1.0f);
                // Eases the straight falloff at both ends, so neither the middle nor the rim shows
                // an edge. Halfway out a stays 0.5, giving alpha 128; at three quarters 0.25 drops
                // to about 0.156, giving 40.
                a = a * a * (3 - 2 * a);
                uint8_t* p = &px[(size_t(y) * n + size_t(x)) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = uint8_t(a * 255.0f + 0.5f);
            }
        return std::make_shared<Texture>("__softspot", n, n, std::move(px));
    }();
    return t;
}

}  // namespace

// All GL objects and cached state behind the renderer. The fields assume one GL context, which
// must still be current when this is destroyed.
struct GlRenderer::Impl {
    // Uniform locations of one mesh shader build. A uniform the build lacks has location -1, which
    // GL ignores when it is set, so both builds can be filled by the same code.
    struct MeshProgram {
        GLuint id = 0;
        GLint viewProj, tex, lightDir, lightColor, ambient, camPos, fog, fogColor;
    };
    MeshProgram textured, untextured;
    const MeshProgram* meshProg = nullptr;  // in use
    // Uniform values stay with their program while another is in use, so each build needs the
    // view's values only once per view, however often the two alternate.
    bool viewSet[2] = {false, false};       // the view's uniforms are set: textured, untextured
    GLuint effectProg = 0, overlayProg = 0;
    struct {
        GLint viewProj, tex, tint, camPos, fog, fogColor, additive;
    } eu{};
    struct {
        GLint screen, tex;
    } ou{};
    GLuint effectVao = 0, effectVbo = 0, overlayVao = 0, overlayVbo = 0, instanceVbo = 0;
    std::vector<InstanceData> instances;       // of the instanced draw being made
    std::vector<EffectVertex> effectVertices;  // of the effect draw being made
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::unordered_map<const Texture*, GpuTexture> textures;
    int width = 0, height = 0;
    bool drew = false;
    // What GL is currently set to for culling and clockwise fronts. Code that changes either
    // setting directly must update these too, or Cull will skip a change that is needed.
    bool culling = false, frontCw = false;
    size_t drawCalls = 0;  // of the scene's meshes, this frame
    size_t triangles = 0;  // and their triangles
    // Points into the view's opaque list and is rebuilt by DrawOpaque; the pointers must not be
    // used after that view is gone.
    std::vector<std::vector<const DrawItem*>> groups;
    uint64_t frame = 0;

    // GL ignores the name 0 for textures, arrays and buffers, so this also works after an Init
    // that stopped halfway.
    ~Impl() {
        for (auto& [k, m] : meshes) Free(m);
        for (auto& [k, t] : textures) glDeleteTextures(1, &t.id);
        GLuint vaos[] = {effectVao, overlayVao}, vbos[] = {effectVbo, overlayVbo, instanceVbo};
        glDeleteVertexArrays(2, vaos);
        glDeleteBuffers(3, vbos);
        for (GLuint p : {textured.id, untextured.id, effectProg, overlayProg})
            if (p) glDeleteProgram(p);
    }
    // Zeroing the names marks the entry as not uploaded, which MeshFor tests through vao.
    static void Free(GpuMesh& m) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        m.vao = m.vbo = m.ibo = 0;
    }

    // Gives the GL copy of a mesh, uploading it when it is new, changed or at a reused address. An
    // upload leaves no vertex array bound, so callers bind g.vao after this call, not before. The
    // reference stays valid while other meshes are added, until the entry is erased.
    GpuMesh& MeshFor(const std::shared_ptr<const Mesh>& mesh) {
        GpuMesh& g = meshes[mesh.get()];
        if (g.vao && g.owner.lock() == mesh && g.version == mesh->version) return g;
        if (g.vao) Free(g);
        g.owner = mesh;
        g.version = mesh->version;
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
        // The vertex array records the attribute layout, the buffer behind each attribute and the
        // index buffer. It must be bound before them, or they would be recorded elsewhere.
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh->vertices.size() * sizeof(Vertex)),
                     mesh->vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh->indices.size() * sizeof(uint32_t)),
                     mesh->indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, uv)));
        // The per-instance arrays read the instance buffer; they stay off until an instanced
        // draw, and a single draw gives the matrices as constant attributes.
        if (!instanceVbo) glGenBuffers(1, &instanceVbo);
        // Each pointer call below takes the buffer bound at that moment, so this binding sends the
        // per-object attributes to the shared instance buffer. Refilling that buffer later needs
        // no new pointers.
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        // A matrix attribute is passed as separate columns: column 2 of the model starts 32 bytes
        // into the field. Divisor 1 advances the attribute once per instance instead of once per
        // vertex.
        for (GLuint i = 0; i < 4; ++i) {
            glVertexAttribPointer(
                kFirstInstanceAttrib + i, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                reinterpret_cast<void*>(offsetof(InstanceData, model) + i * 4 * sizeof(float)));
            glVertexAttribDivisor(kFirstInstanceAttrib + i, 1);
        }
        for (GLuint i = 0; i < 3; ++i) {
            glVertexAttribPointer(
                kFirstInstanceAttrib + 4 + i, 3, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                reinterpret_cast<void*>(offsetof(InstanceData, normal) + i * 3 * sizeof(float)));
            glVertexAttribDivisor(kFirstInstanceAttrib + 4 + i, 1);
        }
        const size_t material[] = {offsetof(InstanceData, color), offsetof(InstanceData, emissive),
                                   offsetof(InstanceData, uvScaleOffset)};
        for (GLuint i = 0; i < 3; ++i) {
            glVertexAttribPointer(kFirstInstanceAttrib + 7 + i, 4, GL_FLOAT, GL_FALSE,
                                  sizeof(InstanceData), reinterpret_cast<void*>(material[i]));
            glVertexAttribDivisor(kFirstInstanceAttrib + 7 + i, 1);
        }
        // Unbinding keeps later attribute or index buffer calls from altering this mesh's recorded
        // layout.
        glBindVertexArray(0);
        g.count = GLsizei(mesh->indices.size());
        // A new vertex array starts with these attributes off, also when it replaces one that had
        // them on.
        g.instanced = false;
        return g;
    }
    // Acts on the vertex array bound at the time, which must be g's own; otherwise the flag and
    // the real state part ways.
    static void InstanceArrays(GpuMesh& g, bool on) {
        if (g.instanced == on) return;
        for (GLuint i = 0; i < kInstanceAttribs; ++i)
            on ? glEnableVertexAttribArray(kFirstInstanceAttrib + i)
               : glDisableVertexAttribArray(kFirstInstanceAttrib + i);
        g.instanced = on;
    }

    // Gives the GL name of a picture, uploading all or part of it as needed. An unchanged picture
    // returns early without being bound, so callers bind the result themselves. They select
    // texture unit 0 first, since an upload binds to the active unit.
    GLuint TextureFor(const Texture* tex, const std::shared_ptr<const Texture>& keep) {
        GpuTexture& g = textures[tex];
        // True when the GL copy was made from this very picture. With keep given, the shared owner
        // is compared too, which catches a new picture at an old address.
        bool same = g.id && g.owner == tex && (!keep || g.alive.lock() == keep);
        if (same && g.version == tex->version()) return g.id;
        const bool coverage = tex->format() == TextureFormat::Coverage;
        const GLenum format = coverage ? GL_RED : GL_RGBA;
        // A picture drawn into bit by bit (the glyph atlas) sends only what changed since the
        // copy held here; the whole of it is sent when that is not known.
        const std::optional<TextureRect> changed =
            same ? tex->ChangedSince(g.version) : std::nullopt;
        if (changed) {
            g.version = tex->version();
            // A newer version with no changed pixels needs only the new number noted.
            if (changed->empty()) return g.id;
            glBindTexture(GL_TEXTURE_2D, g.id);
            // Rows are packed without padding. GL assumes rows aligned to 4 bytes by default,
            // which would skew a one-byte picture whose width is not a multiple of 4.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // The rectangle is read straight out of the full picture, so GL must step a whole
            // picture row between lines, not the rectangle's width.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, tex->width());
            // Index of the rectangle's first pixel: in a picture 512 wide, x = 10 and y = 3 give 3
            // * 512 + 10 = 1546, scaled to bytes below.
            const size_t first = size_t(changed->y) * size_t(tex->width()) + size_t(changed->x);
            glTexSubImage2D(GL_TEXTURE_2D, 0, changed->x, changed->y, changed->width,
                            changed->height, format, GL_UNSIGNED_BYTE,
                            tex->pixels().data() + first * size_t(tex->bytesPerPixel()));
            // The row length is global GL state; left set, it would make later full uploads of
            // other widths read wrong rows.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            return g.id;
        }
        // An existing name is reused, and glTexImage2D below replaces its storage, so size and
        // format may differ from before.
        if (!g.id) glGenTextures(1, &g.id);
        g.owner = tex;
        if (keep) g.alive = keep;
        g.version = tex->version();
        glBindTexture(GL_TEXTURE_2D, g.id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, coverage ? GL_R8 : GL_RGBA8, tex->width(), tex->height(), 0,
                     format, GL_UNSIGNED_BYTE, tex->pixels().data());
        // Coverage reads as white with the byte as alpha, so the shaders need not know it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, coverage ? GL_ONE : GL_RED);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, coverage ? GL_ONE : GL_GREEN);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, coverage ? GL_ONE : GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, coverage ? GL_RED : GL_ALPHA);
        // No smaller levels are uploaded, so the minifying filter must be one without mipmaps;
        // otherwise the texture would count as incomplete and not sample properly. Filter and wrap
        // are applied here, with a full upload.
        bool nearest = tex->filter == TextureFilter::Nearest;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
        GLint wrap = tex->wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        return g.id;
    }

    // Textures whose owner is gone are released now and then.
    void CollectTextures() {
        // Erasing gives the next position, so the loop steps on only when it keeps an entry. The
        // white picture and the soft spot are kept whatever their owner says. Meshes whose owner
        // is gone are released in the second loop.
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.alive.expired() && it->first != Textures::White().get() &&
                it->first != SoftSpot().get()) {
                glDeleteTextures(1, &it->second.id);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.owner.expired()) {
                Free(it->second);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Sets blending only; depth writes are left to the caller. Colour and alpha are blended
    // separately: Alpha keeps an opaque target opaque, as a + 1 * (1 - a) = 1, and Additive adds
    // light without touching the target's alpha.
    void Blend(BlendMode mode) {
        switch (mode) {
            case BlendMode::Opaque:
                glDisable(GL_BLEND);
                break;
            case BlendMode::Alpha:
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                    GL_ONE_MINUS_SRC_ALPHA);
                break;
            case BlendMode::Additive:
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
                break;
        }
    }

    // The picture an effect is drawn with: its material's, else the stand-in for its kind.
    static const std::shared_ptr<Texture>& EffectTexture(const EffectBatch& b) {
        // Returns references to the material's own pointer or to statics, so no reference count
        // changes per batch, and the caller can compare pictures and hold on to the result during
        // the draw.
        if (b.material && b.material->baseMap) return b.material->baseMap;
        static const std::shared_ptr<Texture> spot = SoftSpot(), white = Textures::White();
        return b.isTrail ? white : spot;
    }

    // Acts on the program in use. The effect shader reads the switch in the third component; the
    // mesh shader takes it from each object's data, where the material has a say as well.
    void FogUniforms(GLint fog, GLint fogColor, const Camera& cam) {
        glUniform4f(fog, cam.fogStart, cam.fogEnd, cam.fog ? 1.0f : 0.0f, 0.0f);
        glUniform3f(fogColor, cam.fogColor.r, cam.fogColor.g, cam.fogColor.b);
    }

    // Faces turned away from the camera are dropped for closed shapes drawn opaque: their front
    // faces cover them. A mirrored object (negative scale) turns its winding round.
    void Cull(const DrawItem& it, bool opaque) {
        const bool cull = opaque && it.mesh->closed && !Renderer::plainDrawing;
        if (cull != culling) {
            cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
            culling = cull;
        }
        // Without culling the winding has no effect, so it stays as it was and frontCw with it.
        if (!cull) return;
        // Scale (-1, 1, 1) has determinant -1 and reverses the winding; (-1, -1, 1) has
        // determinant 1 and is only a half turn.
        const bool mirrored = glm::determinant(glm::mat3(it.model)) < 0.0f;
        if (mirrored != frontCw) {
            glFrontFace(mirrored ? GL_CW : GL_CCW);
            frontCw = mirrored;
        }
    }

    // A material's picture; none for no picture or the plain white one, which changes nothing.
    static const Texture* PictureOf(const Material& m) {
        // A null result stands for white, so objects without a picture and with the plain white
        // one share a group and the cheaper shader.
        const Texture* t = m.baseMap.get();
        return t == Textures::White().get() ? nullptr : t;
    }

    // The mesh program for a material, made current, with the view's uniforms set the first
    // time it is used in a view.
    const MeshProgram& UseMeshProgram(const SceneView& v, const Material& m) {
        // Plain drawing takes the textured build for everything, with white where a material has
        // no picture.
        const bool pic = Renderer::plainDrawing || PictureOf(m);
        const MeshProgram& p = pic ? textured : untextured;
        // Holds only while nothing else changes the program; DrawView clears meshProg at its start
        // because effects and the interface use programs of their own.
        if (meshProg == &p) return p;
        meshProg = &p;
        glUseProgram(p.id);
        if (viewSet[pic ? 0 : 1]) return p;
        viewSet[pic ? 0 : 1] = true;
        const Camera& cam = *v.camera;
        const Mat4 vp = v.projection * v.view;
        glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
        glUniform1i(p.tex, 0);
        const Vec3 ld = glm::normalize(v.lightDirection);
        glUniform3fv(p.lightDir, 1, glm::value_ptr(ld));
        glUniform3fv(p.lightColor, 1, glm::value_ptr(v.lightColor));
        glUniform3fv(p.ambient, 1, glm::value_ptr(v.ambient));
        glUniform3fv(p.camPos, 1, glm::value_ptr(v.cameraPosition));
        FogUniforms(p.fog, p.fogColor, cam);
        return p;
    }

    // The program and picture of a material; its colours go with each object.
    void UseMaterial(const SceneView& v, const Material& m) {
        // The build without a picture samples nothing, so there is no texture to bind.
        if (&UseMeshProgram(v, m) == &untextured) return;
        const std::shared_ptr<Texture>& t = m.baseMap ? m.baseMap : Textures::White();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, TextureFor(t.get(), t));
    }

    // Draws one object: transparent ones, groups of one, and everything in plain drawing. opaque
    // tells Cull whether back faces may be dropped; a transparent object shows them through its
    // front.
    void DrawMesh(const SceneView& v, const DrawItem& it, bool opaque) {
        GpuMesh& g = MeshFor(it.mesh);
        Cull(it, opaque);
        UseMaterial(v, *it.material);
        glBindVertexArray(g.vao);
        // An enabled array takes precedence over the constant values set below, so a mesh last
        // drawn instanced must have its arrays turned off.
        InstanceArrays(g, false);
        const InstanceData d = InstanceOf(it.model, *it.material, v.camera->fog);
        // Constant attribute values belong to the context, not to the vertex array, so the
        // previous object's values are still there and all ten are set for each draw.
        for (GLuint i = 0; i < 4; ++i) glVertexAttrib4fv(kFirstInstanceAttrib + i, d.model + 4 * i);
        for (GLuint i = 0; i < 3; ++i)
            glVertexAttrib3fv(kFirstInstanceAttrib + 4 + i, d.normal + 3 * i);
        glVertexAttrib4fv(kFirstInstanceAttrib + 7, d.color);
        glVertexAttrib4fv(kFirstInstanceAttrib + 8, d.emissive);
        glVertexAttrib4fv(kFirstInstanceAttrib + 9, d.uvScaleOffset);
        glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
        triangles += size_t(g.count) / 3;
        ++drawCalls;
    }

    // Opaque objects of one mesh and one picture in one draw, whatever their colours (the
    // track's tiles and the repeated scenery: some two hundred objects a frame in a few such
    // groups). The depth test makes the order within the opaque pass immaterial, and the groups
    // go nearest first.
    void DrawOpaque(const SceneView& v) {
        if (Renderer::plainDrawing) {
            for (auto& it : v.opaque) DrawMesh(v, it, true);
            return;
        }
        // What the objects of a group must share. Winding is part of it because the front face is
        // one setting for the whole draw, so a mirrored copy cannot join the others.
        struct Key {
            const Mesh* mesh;
            const Texture* picture;  // null: none
            bool mirrored;
            bool operator==(const Key&) const = default;
        };
        struct KeyHash {
            size_t operator()(const Key& k) const {
                return std::hash<const void*>()(k.mesh) * 31 ^
                       std::hash<const void*>()(k.picture) * 7 ^ size_t(k.mirrored);
            }
        };
        std::unordered_map<Key, size_t, KeyHash> index;
        groups.clear();
        for (const DrawItem& it : v.opaque) {
            const Key k{it.mesh.get(), PictureOf(*it.material),
                        glm::determinant(glm::mat3(it.model)) < 0.0f};
            // A new key gets the index of the group about to be added; a known key keeps its own.
            // Objects A1, B1, A2 give the groups (A1, A2) and (B1), so groups keep the order in
            // which their first members come.
            auto [pos, fresh] = index.try_emplace(k, groups.size());
            if (fresh) groups.emplace_back();
            groups[pos->second].push_back(&it);
        }
        for (const std::vector<const DrawItem*>& group : groups) {
            const DrawItem& first = *group.front();
            // A lone object goes without the instance buffer and its upload.
            if (group.size() == 1) {
                DrawMesh(v, first, true);
                continue;
            }
            GpuMesh& g = MeshFor(first.mesh);
            // The first object can stand for all: closed belongs to the mesh, and mirrored and
            // picture are in the key. What differs, matrices and colours, goes into the instances.
            Cull(first, true);
            UseMaterial(v, *first.material);
            instances.clear();
            for (const DrawItem* it : group)
                instances.push_back(InstanceOf(it->model, *it->material, v.camera->fog));
            glBindVertexArray(g.vao);
            glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
            // Giving the buffer fresh storage for each group lets the driver keep the old contents
            // for a draw still under way instead of waiting for it.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size() * sizeof(InstanceData)),
                         instances.data(), GL_STREAM_DRAW);
            InstanceArrays(g, true);
            triangles += size_t(g.count) / 3 * instances.size();
            glDrawElementsInstanced(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr,
                                    GLsizei(instances.size()));
            ++drawCalls;
        }
    }

    // Draws one camera's view over what earlier views left. Opaque objects come first and fill the
    // depth buffer; transparent ones and effects are then tested against it. The totals are added
    // to stats.
    void DrawView(const SceneView& v, RenderStats& stats) {
        const Camera& cam = *v.camera;
        if (cam.clearFlags == CameraClear::SolidColor) {
            glClearColor(cam.backgroundColor.r, cam.backgroundColor.g, cam.backgroundColor.b, 1.0f);
            // glClear obeys the depth mask, so with writes off the old depths would survive and
            // hide the new view.
            glDepthMask(GL_TRUE);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else if (cam.clearFlags == CameraClear::DepthOnly) {
            glDepthMask(GL_TRUE);
            glClear(GL_DEPTH_BUFFER_BIT);
        }
        const Mat4 vp = v.projection * v.view;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        // GL and the mirrored fields are brought to the same start, whatever was drawn before.
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        culling = frontCw = false;

        meshProg = nullptr;
        viewSet[0] = viewSet[1] = false;
        Blend(BlendMode::Opaque);
        glDepthMask(GL_TRUE);
        DrawOpaque(v);
        // Transparent surfaces are hidden by nearer opaque ones but write no depth, so they do not
        // cut out what is drawn behind them later. The effects run under the same mask.
        glDepthMask(GL_FALSE);
        for (auto& it : v.transparent) {
            // Anything in the transparent list that is not additive blends by alpha, even a
            // material marked opaque.
            Blend(it.material->blend == BlendMode::Additive ? BlendMode::Additive
                                                            : BlendMode::Alpha);
            DrawMesh(v, it, false);
        }
        // Effects are flat triangles that may face either way, so culling must not reach them.
        glDisable(GL_CULL_FACE);
        culling = false;
        stats.meshes += v.opaque.size() + v.transparent.size();
        stats.meshDrawCalls += drawCalls;
        stats.meshTriangles += triangles;
        // The counters start over, or the next view would add this view's draws again.
        drawCalls = triangles = 0;

        if (!v.effects.empty()) {
            glUseProgram(effectProg);
            glUniformMatrix4fv(eu.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
            glUniform1i(eu.tex, 0);
            glUniform3fv(eu.camPos, 1, glm::value_ptr(v.cameraPosition));
            FogUniforms(eu.fog, eu.fogColor, cam);
            glBindVertexArray(effectVao);
            glBindBuffer(GL_ARRAY_BUFFER, effectVbo);
            // Neighbours in the drawing order that share a picture and a blend go in one draw,
            // their tints folded into the vertex colours: the order of what is drawn stays.
            glUniform4f(eu.tint, 1.0f, 1.0f, 1.0f, 1.0f);
            // Each round draws the run from i up to j. The batch at i is taken or skipped as empty
            // without the comparison, so j moves on at least once and the loop ends.
            for (size_t i = 0; i < v.effects.size();) {
                const EffectBatch& b = v.effects[i];
                const std::shared_ptr<Texture>& t = EffectTexture(b);
                size_t j = i;
                effectVertices.clear();
                for (; j < v.effects.size(); ++j) {
                    const EffectBatch& n = v.effects[j];
                    // Empty batches do not break a run. If the run starts with one, its picture
                    // and blend still decide what joins; when nothing does, the vertices stay
                    // empty and the next round starts at j.
                    if (n.vertices.empty()) continue;
                    if (j > i &&
                        (Renderer::plainDrawing || n.blend != b.blend || EffectTexture(n) != t))
                        break;
                    // The tint is multiplied in per vertex, so batches of different colours can
                    // share a draw while uTint stays white.
                    const Vec4 tint = n.material ? n.material->baseColor : Vec4(1.0f);
                    for (EffectVertex e : n.vertices) {
                        e.color *= tint;
                        effectVertices.push_back(e);
                    }
                    if (n.isTrail) ++stats.trails;
                }
                i = j;
                if (effectVertices.empty()) continue;
                Blend(b.blend);
                // The shader has to know the blend, because fog acts on alpha for additive effects
                // and on colour for the others.
                glUniform1i(eu.additive, b.blend == BlendMode::Additive ? 1 : 0);
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, TextureFor(t.get(), t));
                glBufferData(GL_ARRAY_BUFFER,
                             GLsizeiptr(effectVertices.size() * sizeof(EffectVertex)),
                             effectVertices.data(), GL_STREAM_DRAW);
                glDrawArrays(GL_TRIANGLES, 0, GLsizei(effectVertices.size()));
                ++stats.effectDrawCalls;
            }
            stats.particles += v.particleCount;
        }
        // Depth writes go back on for whatever is drawn or cleared next.
        glDepthMask(GL_TRUE);
        glBindVertexArray(0);
    }
};

// Makes no GL calls, so a renderer can be created before there is a context; the work is in Init.
GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;

// Builds the programs, looks up their uniforms and sets up the effect and interface vertex arrays.
// False means the renderer cannot draw; what was made by then is released by the destructor.
bool GlRenderer::Init() {
    Impl& d = *impl_;
    auto U = [](GLuint p, const char* n) { return glGetUniformLocation(p, n); };
    for (auto [prog, prefix, what] :
         {std::tuple{&d.textured, "#version 300 es\n#define TEXTURED\n", "textured mesh"},
          std::tuple{&d.untextured, "#version 300 es\n", "mesh"}}) {
        // The braces below fill MeshProgram by position, so the lookups must follow the order of
        // its members.
        const GLuint p = Link(kMeshVs, kMeshFs, what, prefix);
        if (!p) return false;
        *prog = {p,
                 U(p, "uViewProj"),
                 U(p, "uTex"),
                 U(p, "uLightDir"),
                 U(p, "uLightColor"),
                 U(p, "uAmbient"),
                 U(p, "uCamPos"),
                 U(p, "uFog"),
                 U(p, "uFogColor")};
    }
    d.effectProg = Link(kEffectVs, kEffectFs, "effect");
    d.overlayProg = Link(kOverlayVs, kOverlayFs, "overlay");
    if (!d.effectProg || !d.overlayProg) return false;
    // All programs are built by now, so the driver may drop its compiler's memory; a later compile
    // would bring it back.
    glReleaseShaderCompiler();
    GLuint p = d.effectProg;
    // Filled by position, like the mesh programs: the names must keep the order of the fields in
    // eu, and those below the order in ou.
    d.eu = {U(p, "uViewProj"), U(p, "uTex"),      U(p, "uTint"),    U(p, "uCamPos"),
            U(p, "uFog"),      U(p, "uFogColor"), U(p, "uAdditive")};
    p = d.overlayProg;
    d.ou = {U(p, "uScreen"), U(p, "uTex")};

    // The layout is recorded once. Later draws bind the array and refill its buffer, and the
    // locations must match those in kEffectVs.
    glGenVertexArrays(1, &d.effectVao);
    glGenBuffers(1, &d.effectVbo);
    glBindVertexArray(d.effectVao);
    glBindBuffer(GL_ARRAY_BUFFER, d.effectVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(EffectVertex),
                          reinterpret_cast<void*>(offsetof(EffectVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(EffectVertex),
                          reinterpret_cast<void*>(offsetof(EffectVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(EffectVertex),
                          reinterpret_cast<void*>(offsetof(EffectVertex, color)));

    // Same arrangement for the interface, with two-component positions in pixels.
    glGenVertexArrays(1, &d.overlayVao);
    glGenBuffers(1, &d.overlayVbo);
    glBindVertexArray(d.overlayVao);
    glBindBuffer(GL_ARRAY_BUFFER, d.overlayVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, color)));
    glBindVertexArray(0);
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        LogErrorF("renderer: GL error ", e, " while starting");
        return false;
    }
    // glGetString may return null, hence the question marks in the log line.
    const char* ver = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* ren = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    LogInfoF("renderer: ", ver ? ver : "?", " on ", ren ? ren : "?");
    return true;
}

// Draws a whole frame of the given size in pixels. The statistics start from zero, so they
// describe this frame alone.
void GlRenderer::Render(int width, int height) {
    Impl& d = *impl_;
    stats_ = RenderStats{};
    d.width = width;
    d.height = height;
    glViewport(0, 0, width, height);
    // A scissor box also limits glClear, so one left on would keep part of the picture from being
    // cleared.
    glDisable(GL_SCISSOR_TEST);
    const auto& views = CollectScene();
    // Only the first view matters here, since later ones draw over it. A first camera that clears
    // depth alone, or nothing, still gets a black start.
    if (views.empty() || views.front().camera->clearFlags != CameraClear::SolidColor) {
        // Nothing clears the picture: start from black rather than last frame's leftovers.
        glClearColor(0, 0, 0, 1);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    for (auto& v : views) {
        d.DrawView(v, stats_);
        ++stats_.cameras;
    }
    // The interface: no depth, alpha blended, in the order it is given.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    d.Blend(BlendMode::Alpha);
    // The screen size is set once here, and DrawOverlay counts on it: it selects the program but
    // does not set these uniforms.
    glUseProgram(d.overlayProg);
    glUniform2f(d.ou.screen, float(width), float(height));
    glUniform1i(d.ou.tex, 0);
    UiOverlay::Draw(*this);
    // The optional pass comes after the interface, so it appears on top.
    if (const auto& pass = overlayPass()) pass(*this, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    d.drew = true;
    // Runs every 600 frames, about ten seconds at 60 frames a second, so the scan of both maps
    // costs next to nothing per frame.
    if (++d.frame % 600 == 0) d.CollectTextures();
}

// Draws interface triangles from count vertices at once, in the order of the calls. Meant for use
// inside Render, which sets the blending, depth state and screen size it relies on. Without a
// texture the white picture lets the vertex colours through.
void GlRenderer::DrawOverlay(const std::shared_ptr<Texture>& texture, const OverlayVertex* vertices,
                             size_t count, const OverlayClip* clip) {
    Impl& d = *impl_;
    if (!count) return;
    if (clip) {
        glEnable(GL_SCISSOR_TEST);
        // Scissor boxes count from the bottom of the picture.
        int x0 = int(std::floor(clip->x)), y1 = int(std::ceil(clip->y + clip->height));
        // The box is rounded outwards so partly covered pixels stay: x 10.2 and width 5.5 give
        // columns 10 to 16, a width of 6. In a picture 600 high, y 20 and height 30 give a bottom
        // edge of 600 - 50 = 550. Negative sizes become 0, as GL rejects them.
        int w = std::max(0, int(std::ceil(clip->x + clip->width)) - x0);
        int h = std::max(0, y1 - int(std::floor(clip->y)));
        glScissor(x0, d.height - y1, w, h);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // Selected on each call, since a caller may have used another program between two draws.
    glUseProgram(d.overlayProg);
    glActiveTexture(GL_TEXTURE0);
    const std::shared_ptr<Texture>& t = texture ? texture : Textures::White();
    glBindTexture(GL_TEXTURE_2D, d.TextureFor(t.get(), t));
    glBindVertexArray(d.overlayVao);
    glBindBuffer(GL_ARRAY_BUFFER, d.overlayVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(OverlayVertex)), vertices,
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(count));
    glBindVertexArray(0);
    // A quad is two triangles, six vertices.
    stats_.overlayQuads += count / 6;
}

// Copies the last rendered frame as rgba bytes, top row first. False before the first frame or
// when GL reports an error; in the latter case width and height are already set, but rgba is
// untouched. The frame must still be in the framebuffer being read.
bool GlRenderer::ReadPixels(int& width, int& height, std::vector<uint8_t>& rgba) {
    Impl& d = *impl_;
    if (!d.drew || d.width <= 0 || d.height <= 0) return false;
    width = d.width;
    height = d.height;
    std::vector<uint8_t> raw(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        LogErrorF("renderer: reading the frame back failed (GL error ", e, ")");
        return false;
    }
    // GL rows run from the bottom; pictures from the top.
    rgba.resize(raw.size());
    // Row y comes from row height - 1 - y: with four rows, the top row of the result is row 3 of
    // what GL gave.
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(&raw[size_t(height - 1 - y) * row], row, &rgba[size_t(y) * row]);
    // The frame is opaque whatever the blending left in the alpha channel.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return true;
}

}  // namespace engine
