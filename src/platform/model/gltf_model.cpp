// glTF 2.0 through tinygltf. The library parses the JSON and the binary container; everything it hands
// back (indices into lists, offsets into buffers, node children) is checked here before it is used, since
// the library takes a file's word for them.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#define GLM_ENABLE_EXPERIMENTAL
#include <tiny_gltf.h>
#include <glm/gtx/matrix_decompose.hpp>

#include "platform/model/model.h"

namespace kv::model {
namespace {

namespace gltf = tinygltf;

// A model is one self-contained file: its buffers are embedded or in the .glb's own chunk. A URI
// naming another file is refused rather than followed, so a model cannot make the game read elsewhere.
// Every file "exists", so the library asks refuseRead and the log says why.
bool anyExists(const std::string&, void*) {
    return true;
}
std::string keepPath(const std::string& path, void*) {
    // The path goes through as the library gives it, so refuseRead's message can name it.
    return path;
}
bool refuseRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    // The text is added to what the library has gathered so far; loadModel later turns the line
    // ends into semicolons.
    if (err) *err += "refers to another file (" + path + "); a model's buffers must be inside it\n";
    return false;
}
bool refuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "writes no other files\n";
    return false;
}
// The game draws vertex colours, never textures: an image is skipped undecoded.
bool skipImage(gltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
               void*) {
    // True counts as a decoded image, so a model that carries textures still loads, just without
    // their pixels.
    return true;
}

// The JSON's nesting, counted outside strings: a file nested deeper than any model needs is refused
// before the parser's recursion meets it.
bool nestingWithin(const char* text, std::size_t length, int limit) {
    // Depth counts the objects and arrays open at this point: {"a":[1]} reaches 2.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is stepped over, so an escaped quote does not end
            // the string and let brackets in the rest of the text be counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // The count goes up before the comparison: with a limit of 64, the 64th level passes
            // and the 65th is refused.
            if (++depth > limit) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // Only the depth is judged. Brackets left open at the end pass here and are the parser's to
    // report.
    return true;
}

// Turns the parsed file into a Model: read() walks the scene's nodes, each node takes its
// placement and mesh, and each mesh gets its numbers through accessor(), where the range checks
// are. The first failure sets error_ and is passed up through every level as nullopt, false or
// null, so no partial model comes out. One Reader serves one read(), since visited_ is not
// cleared.
class Reader {
public:
    Reader(const gltf::Model& m, std::string& error) : m_(m), error_(error) {}

    std::optional<Model> read() {
        if (m_.scenes.empty()) return fail("has no scene");
        // The library leaves defaultScene at -1 when the file names none; the first scene is then
        // taken.
        const int sceneIndex = m_.defaultScene >= 0 ? m_.defaultScene : 0;
        if (static_cast<std::size_t>(sceneIndex) >= m_.scenes.size())
            return fail("names a scene it does not have");
        Model model;
        // Only nodes reachable from this scene are read, so a broken node elsewhere in the file
        // does not stop the load.
        for (int n : m_.scenes[static_cast<std::size_t>(sceneIndex)].nodes) {
            std::optional<ModelNode> node = readNode(n, 0);
            if (!node) return std::nullopt;
            model.nodes.push_back(std::move(*node));
        }
        return model;
    }

private:
    // Returns nullopt so that functions giving an optional can return the call itself; those
    // giving a bool or a pointer write `fail(...), false` or `fail(...), nullptr`.
    std::nullopt_t fail(const std::string& why) {
        error_ = why;
        return std::nullopt;
    }

    // Reads a node and, depth first, everything below it. The index, depth and repeat checks come
    // before any recursion, so a cycle ends at its first repeated node.
    std::optional<ModelNode> readNode(int index, int depth) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_.nodes.size())
            return fail("refers to node " + std::to_string(index) + ", which it does not have");
        // Roots are at depth 0, so a branch may hold MAX_MODEL_DEPTH nodes from its root down.
        if (depth >= MAX_MODEL_DEPTH)
            return fail("nests nodes deeper than " + std::to_string(MAX_MODEL_DEPTH));
        // A node reached twice (a cycle, or two parents) has no single place in a tree.
        if (!visited_.insert(index).second)
            return fail("reaches node " + std::to_string(index) + " twice (a cycle or two parents)");
        const gltf::Node& n = m_.nodes[static_cast<std::size_t>(index)];
        ModelNode node;
        node.name = n.name;
        if (!placement(n, node)) return std::nullopt;
        // A negative index means no mesh; such a node is kept, since its placement still carries
        // its children.
        if (n.mesh >= 0) {
            node.mesh = mesh(n.mesh);
            // The index is known not to be negative here, so null can only mean a failure whose
            // reason is already in error_.
            if (!node.mesh) return std::nullopt;
        }
        for (int c : n.children) {
            std::optional<ModelNode> child = readNode(c, depth + 1);
            if (!child) return std::nullopt;
            node.children.push_back(std::move(*child));
        }
        return node;
    }

    // Takes the node's placement from its matrix if it has one, otherwise from whichever of
    // translation, rotation and scale are given. A part that is absent leaves ModelNode's own
    // starting value.
    bool placement(const gltf::Node& n, ModelNode& node) {
        const std::string where = "node '" + n.name + "'";
        if (n.matrix.size() == 16) {
            // Both glTF and glm store matrices column by column, so the numbers copy straight
            // across: number 12 goes to m[3][0], the x of the translation.
            glm::mat4 m;
            for (int i = 0; i < 16; ++i)
                m[i / 4][i % 4] = static_cast<float>(n.matrix[static_cast<std::size_t>(i)]);
            // decompose needs somewhere to put these two; only scale, rotation and translation go
            // into the node.
            glm::vec3 skew;
            glm::vec4 perspective;
            // decompose gives false for a matrix it cannot take apart, such as one that flattens
            // an axis to zero.
            if (!glm::decompose(m, node.scale, node.rotation, node.translation, skew, perspective))
                return fail(where + " has a matrix that is no placement"), false;
            return true;
        }
        if (n.translation.size() == 3)
            node.translation = {n.translation[0], n.translation[1], n.translation[2]};
        // glTF writes a quaternion as x, y, z, w while this constructor takes w first, hence index
        // 3 in front: 0, 0, 0, 1 becomes the identity.
        if (n.rotation.size() == 4)
            node.rotation = glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                      static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2]));
        if (n.scale.size() == 3) node.scale = {n.scale[0], n.scale[1], n.scale[2]};
        return true;
    }

    // The bytes of an accessor's elements, checked to lie inside its buffer.
    struct View {
        // Points into the parsed model's buffer without copying, so a View is good only while that
        // model lives. Element i starts at data + stride * i, for i below count.
        const unsigned char* data = nullptr;
        std::size_t stride = 0, count = 0;
        int componentType = 0, type = 0;
    };

    // Follows the chain from accessor to buffer view to buffer, checking each index before using
    // it. `what` is the subject of the error message, such as "mesh 'x' part 0 POSITION".
    std::optional<View> accessor(int index, const std::string& what) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_.accessors.size())
            return fail(what + " refers to accessor " + std::to_string(index) +
                        ", which the file does not have");
        const gltf::Accessor& a = m_.accessors[static_cast<std::size_t>(index)];
        // A sparse accessor keeps some values in a separate list of replacements; reading the
        // plain bytes alone would give wrong numbers.
        if (a.sparse.isSparse) return fail(what + " uses a sparse accessor, which models here do not");
        if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= m_.bufferViews.size())
            return fail(what + " has no buffer view");
        const gltf::BufferView& v = m_.bufferViews[static_cast<std::size_t>(a.bufferView)];
        if (v.buffer < 0 || static_cast<std::size_t>(v.buffer) >= m_.buffers.size())
            return fail(what + " has no buffer");
        const std::vector<unsigned char>& buffer = m_.buffers[static_cast<std::size_t>(v.buffer)].data;
        const int componentSize = gltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
        const int components = gltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
        // The library answers -1 for a code it does not know. This has to be caught before the
        // casts below, which would turn it into a huge size.
        if (componentSize <= 0 || components <= 0) return fail(what + " has an unknown element type");
        // Bytes in one element: three 4-byte floats make 12.
        const std::size_t element =
            static_cast<std::size_t>(componentSize) * static_cast<std::size_t>(components);
        // A stride of 0 means the elements are packed end to end. Interleaved data gives its own,
        // for example 24 where a position and a normal alternate.
        const std::size_t stride = v.byteStride ? v.byteStride : element;
        // The factor of three leaves room for index lists, which hold three entries per triangle.
        // It also bounds the multiplication below and the reserve made for indices.
        if (a.count > MAX_MODEL_VERTICES * 3) return fail(what + " has more elements than a model may");
        // Every size here is bounded (the file is at most MAX_MODEL_FILE_BYTES), so the sums cannot wrap
        // once each term is checked against the buffer.
        if (stride < element || stride > 256 || v.byteOffset > buffer.size() ||
            v.byteLength > buffer.size() - v.byteOffset || a.byteOffset > v.byteLength)
            return fail(what + " lies outside its buffer");
        // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes at
        // stride 24 need 24 * 2 + 12 = 60, not 72. Zero is handled apart because count - 1 would
        // wrap around.
        const std::size_t need = a.count == 0 ? 0 : stride * (a.count - 1) + element;
        // The subtraction cannot wrap, as the check above has already refused an offset past the
        // view's length.
        if (need > v.byteLength - a.byteOffset) return fail(what + " lies outside its buffer");
        return View{buffer.data() + v.byteOffset + a.byteOffset, stride, a.count, a.componentType, a.type};
    }

    // An accessor that must hold floats of exactly this shape, since vec3At copies the bytes as
    // floats without converting them. Colours stored as normalised integers are therefore refused.
    std::optional<View> floats(int index, int type, const std::string& what) {
        std::optional<View> v = accessor(index, what);
        if (!v) return std::nullopt;
        if (v->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || v->type != type)
            return fail(what + " must be floats of " + std::to_string(type == TINYGLTF_TYPE_VEC3 ? 3 : 4) +
                        " components");
        return v;
    }

    // Copied with memcpy because a file's offsets need not be aligned for a float. On a
    // four-component view it reads the first three, which is how a colour's alpha is dropped. The
    // caller keeps i below the view's count.
    static glm::vec3 vec3At(const View& v, std::size_t i) {
        float f[3];
        std::memcpy(f, v.data + v.stride * i, sizeof f);
        return {f[0], f[1], f[2]};
    }

    // Builds the mesh at this index once. Nodes that name the same index share one Mesh, and all
    // the primitives of a glTF mesh are joined into it.
    MeshRef mesh(int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_.meshes.size())
            return fail("refers to mesh " + std::to_string(index) + ", which it does not have"), nullptr;
        if (const auto it = meshes_.find(index); it != meshes_.end()) return it->second;
        const gltf::Mesh& source = m_.meshes[static_cast<std::size_t>(index)];
        Mesh mesh;
        mesh.name = source.name;
        for (std::size_t p = 0; p < source.primitives.size(); ++p)
            if (!primitive(source.primitives[p], "mesh '" + source.name + "' part " + std::to_string(p),
                           mesh))
                return nullptr;
        // The bounds need every part's vertices, and the mesh becomes const on the next line, so
        // this is the place for them.
        mesh.computeBounds();
        MeshRef ref = std::make_shared<const Mesh>(std::move(mesh));
        meshes_[index] = ref;
        return ref;
    }

    // Appends one part to `mesh`. Its attributes and indices are checked before any vertex is
    // added; a later failure can leave the mesh half filled, and mesh() then drops it.
    bool primitive(const gltf::Primitive& p, const std::string& what, Mesh& mesh) {
        // -1 is the library's mark for a mode not set; glTF's default is triangles, so it is
        // accepted.
        if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES)
            return fail(what + " is not made of triangles"), false;
        const auto position = p.attributes.find("POSITION");
        if (position == p.attributes.end()) return fail(what + " has no POSITION"), false;
        const std::optional<View> positions =
            floats(position->second, TINYGLTF_TYPE_VEC3, what + " POSITION");
        if (!positions) return false;
        const std::size_t count = positions->count;
        // The limit is for the whole mesh, so the vertices of earlier parts count too.
        if (mesh.vertices.size() + count > MAX_MODEL_VERTICES)
            return fail(what + " has more than " + std::to_string(MAX_MODEL_VERTICES) + " vertices"), false;

        std::optional<View> normals, colors;
        if (const auto it = p.attributes.find("NORMAL"); it != p.attributes.end()) {
            normals = floats(it->second, TINYGLTF_TYPE_VEC3, what + " NORMAL");
            if (!normals) return false;
        }
        if (const auto it = p.attributes.find("COLOR_0"); it != p.attributes.end()) {
            // The accessor's type is looked at early to choose between three and four components.
            // An index out of range simply gives false here, and floats() then reports it.
            const bool rgba = it->second >= 0 && static_cast<std::size_t>(it->second) < m_.accessors.size() &&
                              m_.accessors[static_cast<std::size_t>(it->second)].type == TINYGLTF_TYPE_VEC4;
            colors = floats(it->second, rgba ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, what + " COLOR_0");
            if (!colors) return false;
        }
        // The loop below reads all attributes with the position's index, so their counts have to
        // match.
        if ((normals && normals->count != count) || (colors && colors->count != count))
            return fail(what + " has attributes of different lengths"), false;
        // White leaves vertex colours as they are; it stays when the part has no material. The
        // material's alpha is not used.
        glm::vec3 tint(1.0f);
        if (p.material >= 0) {
            if (static_cast<std::size_t>(p.material) >= m_.materials.size())
                return fail(what + " refers to a material the file does not have"), false;
            const std::vector<double>& f =
                m_.materials[static_cast<std::size_t>(p.material)].pbrMetallicRoughness.baseColorFactor;
            if (f.size() >= 3) tint = {f[0], f[1], f[2]};
        }

        std::vector<unsigned> indices;
        // A negative value means the part has no index list; its vertices are then taken in order,
        // three to a triangle.
        if (p.indices >= 0) {
            const std::optional<View> v = accessor(p.indices, what + " indices");
            if (!v) return false;
            if (v->type != TINYGLTF_TYPE_SCALAR) return fail(what + " indices must be scalars"), false;
            indices.reserve(v->count);
            for (std::size_t i = 0; i < v->count; ++i) {
                // Indices come in three widths and are widened to unsigned; the wider two are
                // copied out because `at` may be unaligned.
                const unsigned char* at = v->data + v->stride * i;
                unsigned value = 0;
                if (v->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                    value = *at;
                } else if (v->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                    std::uint16_t s;
                    std::memcpy(&s, at, sizeof s);
                    value = s;
                } else if (v->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
                    std::uint32_t u;
                    std::memcpy(&u, at, sizeof u);
                    value = u;
                } else {
                    return fail(what + " indices must be unsigned integers"), false;
                }
                // Compared with this part's own vertex count, before base is added. The
                // flat-shading code below looks corners up with these values and relies on it.
                if (value >= count) return fail(what + " has an index past its vertices"), false;
                indices.push_back(value);
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) indices.push_back(static_cast<unsigned>(i));
        }
        // Seven indices are refused; none at all passes and gives no triangles.
        if (indices.size() % 3 != 0) return fail(what + " has a triangle short of corners"), false;

        // The part's indices count from its own first vertex, so they are shifted by what the mesh
        // already holds: after a part of 24 vertices, index 2 becomes 26.
        const auto base = static_cast<unsigned>(mesh.vertices.size());
        for (std::size_t i = 0; i < count; ++i) {
            // The upward normal is a placeholder, replaced by the file's normals or by the flat
            // ones worked out below.
            Vertex vertex{vec3At(*positions, i), glm::vec3(0.0f, 1.0f, 0.0f), tint};
            if (normals) vertex.normal = vec3At(*normals, i);
            // Vertex colour and material colour multiply channel by channel: 0.5 under a tint of
            // 0.8 gives 0.4.
            if (colors) vertex.color = vec3At(*colors, i) * tint;
            mesh.vertices.push_back(vertex);
        }
        // Without normals the faces are lit flat, as the game's own models are: each triangle gets its
        // own corners.
        if (!normals) {
            // One vertex per index replaces the part's shared ones, so a cube of 8 vertices and 36
            // indices ends with 36. The limit is tested again for that larger number.
            if (base + indices.size() > MAX_MODEL_VERTICES)
                return fail(what + " has more than " + std::to_string(MAX_MODEL_VERTICES) + " corners"),
                       false;
            // The shared vertices move aside to be read from, and the mesh goes back to the
            // earlier parts' vertices, whose indices stay valid.
            std::vector<Vertex> corners = std::move(mesh.vertices);
            mesh.vertices.assign(corners.begin(), corners.begin() + base);
            for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
                Vertex a = corners[base + indices[t]], b = corners[base + indices[t + 1]],
                       c = corners[base + indices[t + 2]];
                // The cross product is perpendicular to the face, on the side its winding order
                // gives. A triangle with no area has length 0 and takes the upward normal instead
                // of a division by zero.
                const glm::vec3 n = glm::cross(b.position - a.position, c.position - a.position);
                const float length = glm::length(n);
                a.normal = b.normal = c.normal = length > 0 ? n / length : glm::vec3(0.0f, 1.0f, 0.0f);
                const auto first = static_cast<unsigned>(mesh.vertices.size());
                mesh.vertices.insert(mesh.vertices.end(), {a, b, c});
                mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2});
            }
            return true;
        }
        for (unsigned i : indices) mesh.indices.push_back(base + i);
        return true;
    }

    const gltf::Model& m_;
    std::string& error_;
    // Shared by all roots of the scene, so a node listed under two of them is refused as well.
    std::set<int> visited_;
    std::map<int, MeshRef> meshes_;
};

// --- Writing ------------------------------------------------------------------------------------------

class Writer {
public:
    // The reverse of Reader: fills out_ with one scene, one buffer and the lists that point into
    // it. out_ is moved out at the end, so a Writer serves one call.
    gltf::Model write(const Model& model) {
        out_.asset.version = "2.0";
        out_.asset.generator = "korvela model maker";
        // The single buffer has to exist before any node is written, since view() appends to
        // buffers[0].
        out_.buffers.emplace_back();
        gltf::Scene scene;
        for (const ModelNode& n : model.nodes) scene.nodes.push_back(node(n));
        out_.scenes.push_back(scene);
        out_.defaultScene = 0;
        return std::move(out_);
    }

private:
    int node(const ModelNode& n) {
        // The node's place is taken before its children are written, so a parent's index comes
        // before theirs: root 0, its child 1, that child's child 2. The node is filled in a local
        // because the recursion grows out_.nodes, which could leave a reference into it dangling.
        const int index = static_cast<int>(out_.nodes.size());
        out_.nodes.emplace_back();
        gltf::Node written;
        written.name = n.name;
        // Parts equal to glTF's defaults are left out, which keeps the file smaller and reads back
        // the same.
        if (n.translation != glm::vec3(0.0f))
            written.translation = {n.translation.x, n.translation.y, n.translation.z};
        // Written x, y, z, w, the order placement() reads.
        if (n.rotation != glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
            written.rotation = {n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w};
        if (n.scale != glm::vec3(1.0f)) written.scale = {n.scale.x, n.scale.y, n.scale.z};
        if (n.mesh) {
            // A mesh several nodes share is written once, and read back shared.
            const auto [it, fresh] = meshIndex_.try_emplace(n.mesh.get(), -1);
            // Only a mesh not met before is written. The entry stays valid meanwhile, as mesh()
            // does not touch meshIndex_.
            if (fresh) it->second = mesh(*n.mesh);
            written.mesh = it->second;
        }
        for (const ModelNode& c : n.children) written.children.push_back(node(c));
        out_.nodes[static_cast<std::size_t>(index)] = std::move(written);
        return index;
    }

    // Appends `bytes` as a buffer view of its own, 4-byte aligned as glTF asks.
    int view(const void* bytes, std::size_t length, int target) {
        std::vector<unsigned char>& data = out_.buffers[0].data;
        while (data.size() % 4) data.push_back(0);
        gltf::BufferView v;
        v.buffer = 0;
        // Taken after the padding and before the bytes are added: with 13 bytes in the buffer,
        // three zeros go in and the view starts at 16.
        v.byteOffset = data.size();
        v.byteLength = length;
        v.target = target;
        const auto* p = static_cast<const unsigned char*>(bytes);
        data.insert(data.end(), p, p + length);
        out_.bufferViews.push_back(v);
        return static_cast<int>(out_.bufferViews.size() - 1);
    }

    // Writes the vectors packed end to end, with no stride set, and returns the accessor's index.
    // glTF requires the smallest and largest values for positions, so only those ask for `bounds`.
    int vec3s(const std::vector<glm::vec3>& values, bool bounds) {
        gltf::Accessor a;
        a.bufferView = view(values.data(), values.size() * sizeof(glm::vec3), TINYGLTF_TARGET_ARRAY_BUFFER);
        a.byteOffset = 0;
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.type = TINYGLTF_TYPE_VEC3;
        a.count = values.size();
        if (bounds && !values.empty()) {
            glm::vec3 lo = values[0], hi = values[0];
            for (const glm::vec3& v : values) lo = glm::min(lo, v), hi = glm::max(hi, v);
            a.minValues = {lo.x, lo.y, lo.z};
            a.maxValues = {hi.x, hi.y, hi.z};
        }
        out_.accessors.push_back(a);
        return static_cast<int>(out_.accessors.size() - 1);
    }

    // Splits the vertices into one list per attribute and writes a single part, even if the mesh
    // was read from several. Material tints are already in the vertex colours, so no material is
    // written and none is applied again on reading.
    int mesh(const Mesh& m) {
        std::vector<glm::vec3> positions, normals, colors;
        for (const Vertex& v : m.vertices) {
            positions.push_back(v.position);
            normals.push_back(v.normal);
            colors.push_back(v.color);
        }
        gltf::Primitive p;
        p.mode = TINYGLTF_MODE_TRIANGLES;
        p.attributes["POSITION"] = vec3s(positions, true);
        p.attributes["NORMAL"] = vec3s(normals, false);
        p.attributes["COLOR_0"] = vec3s(colors, false);
        gltf::Accessor indices;
        indices.bufferView =
            view(m.indices.data(), m.indices.size() * sizeof(unsigned), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        indices.byteOffset = 0;
        indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        indices.type = TINYGLTF_TYPE_SCALAR;
        indices.count = m.indices.size();
        out_.accessors.push_back(indices);
        p.indices = static_cast<int>(out_.accessors.size() - 1);
        gltf::Mesh written;
        written.name = m.name;
        written.primitives.push_back(p);
        out_.meshes.push_back(written);
        return static_cast<int>(out_.meshes.size() - 1);
    }

    gltf::Model out_;
    std::map<const Mesh*, int> meshIndex_;
};

}  // namespace

// Checks size and nesting before the library sees the text, then parses, then lets Reader check
// the content. On failure `error` holds a phrase without the file's name.
std::optional<Model> loadModel(const std::filesystem::path& file, std::string& error) {
    // With an error code, file_size reports a missing file here instead of throwing.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        error = "cannot be read (" + ec.message() + ")";
        return std::nullopt;
    }
    if (size > MAX_MODEL_FILE_BYTES) {
        error = "is " + std::to_string(size) + " bytes, more than a model may be (" +
                std::to_string(MAX_MODEL_FILE_BYTES) + ")";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // A file that could not be opened leaves the stream failed without reaching its end, and is
    // refused here.
    if (!in.good() && !in.eof()) {
        error = "cannot be read";
        return std::nullopt;
    }
    // The format is told by the file's first four bytes, not by its extension.
    const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
    // In a .glb the JSON chunk follows the 12-byte header and its own 8-byte header, which gives its
    // length; the binary chunk after it is data, not text.
    std::size_t jsonStart = 0, jsonLength = bytes.size();
    if (binary) {
        std::uint32_t length = 0;
        // A file shorter than 20 bytes keeps length 0, so nothing is scanned and the library gets
        // to refuse it. A stated length past the end is cut below: 1000 in a 500-byte file becomes
        // 480.
        if (bytes.size() >= 20) std::memcpy(&length, bytes.data() + 12, sizeof length);
        jsonStart = std::min<std::size_t>(20, bytes.size());
        jsonLength = std::min<std::size_t>(length, bytes.size() - jsonStart);
    }
    if (!nestingWithin(bytes.data() + jsonStart, jsonLength, 64)) {
        error = "is nested deeper than any model";
        return std::nullopt;
    }

    gltf::TinyGLTF loader;
    loader.SetFsCallbacks({anyExists, keepPath, refuseRead, refuseWrite, nullptr});
    loader.SetImageLoader(skipImage, nullptr);
    gltf::Model parsed;
    std::string err, warn;
    bool ok = false;
    // An exception from the parser leaves ok false, so it is reported like any other failure.
    try {
        ok = binary ? loader.LoadBinaryFromMemory(&parsed, &err, &warn,
                                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  static_cast<unsigned>(bytes.size()), "")
                    : loader.LoadASCIIFromString(&parsed, &err, &warn, bytes.data(),
                                                 static_cast<unsigned>(bytes.size()), "");
    } catch (const std::exception& e) {
        err = e.what();
    }
    // The library's messages are folded into one line: "a\nb\n" loses its last line end and
    // becomes "a;b".
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        for (char& c : err)
            if (c == '\n') c = ';';
        error = "is not a glTF 2.0 model (" + (err.empty() ? std::string("unreadable") : err) + ")";
        return std::nullopt;
    }
    // The Model owns copies of its names and vertices, so `parsed` and its buffers can go once
    // this returns.
    return Reader(parsed, error).read();
}

bool saveModel(const Model& model, const std::filesystem::path& file, std::string& error) {
    const gltf::Model out = Writer().write(model);
    // Encoded in memory first, so a failure to encode leaves a file already at that path
    // untouched; opening it below empties it.
    std::ostringstream text;
    gltf::TinyGLTF writer;
    // Only the exact extension .glb gives the binary form; anything else gets indented JSON.
    const bool binary = file.extension() == ".glb";
    if (!writer.WriteGltfSceneToStream(&out, text, !binary, binary)) {
        error = "could not be encoded";
        return false;
    }
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << text.str();
    if (!f.good()) {
        error = "cannot be written";
        return false;
    }
    return true;
}

}  // namespace kv::model
