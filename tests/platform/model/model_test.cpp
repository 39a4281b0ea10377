// glTF models: what is written reads back float for float, the shipped files are what the model maker
// writes, and a bad file is refused with a reason, never a crash.
#include "platform/model/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/render/meshes.h"
#include "support/run_game.h"

namespace kv::model {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes as they are for the comparisons of whole files. A file that cannot
// be opened gives an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A hull of two parts and a pad under a placed, turned and scaled wheel: every field a node carries.
Model sampleModel() {
    meshes::MeshBuilder hull("hull");
    hull.box({0.0f, 0.1f, -0.3f}, {1.5f, 0.35f, 2.5f}, {0.95f, 0.45f, 0.15f});
    hull.add(*meshes::wedge(), {0.0f, -0.175f, 1.6f}, {1.5f, 0.35f, 0.8f}, {0.3f, 0.9f, 1.0f},
             {0.0f, 180.0f, 0.0f});
    meshes::MeshBuilder pad("pad");
    pad.add(*meshes::cylinder(16), glm::vec3(0.0f), {0.6f, 0.15f, 0.6f}, {0.13f, 0.13f, 0.16f});
    Model m;
    // This reference is good only until the next emplace_back on the same vector, which may move
    // the nodes, so the body is finished before the wheel is added.
    ModelNode& body = m.nodes.emplace_back();
    body.name = "Body";
    body.mesh = hull.build();
    ModelNode& wheel = m.nodes.emplace_back();
    wheel.name = "HoverWheel 1";
    wheel.translation = {-0.75f, -0.25f, 0.95f};
    // glm takes w first. The quaternion is normalized because glTF allows only unit rotations.
    wheel.rotation = glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, 0.0f));
    wheel.scale = {1.0f, 2.0f, 0.5f};
    // The wheel itself has no mesh, only a child that does, so the sample also covers a node that
    // is nothing but a transform. In the saved file the nodes are 0 Body, 1 HoverWheel 1 and 2
    // Spinner, and the spoiled cases below count on that order.
    ModelNode& spinner = wheel.children.emplace_back();
    spinner.name = "Spinner";
    spinner.mesh = pad.build();
    return m;
}

// The sizes are asserted before anything is indexed. A failed ASSERT leaves only this function, so
// the caller carries on with its next check.
void expectSameMesh(const Mesh& got, const Mesh& want) {
    EXPECT_EQ(got.name, want.name);
    ASSERT_EQ(got.vertices.size(), want.vertices.size());
    for (std::size_t i = 0; i < want.vertices.size(); ++i) {
        // Exactly equal: the pixels must not move.
        ASSERT_EQ(got.vertices[i].position, want.vertices[i].position) << "vertex " << i;
        ASSERT_EQ(got.vertices[i].normal, want.vertices[i].normal) << "vertex " << i;
        ASSERT_EQ(got.vertices[i].color, want.vertices[i].color) << "vertex " << i;
    }
    EXPECT_EQ(got.indices, want.indices);
    EXPECT_EQ(got.boundsMin, want.boundsMin);
    EXPECT_EQ(got.boundsMax, want.boundsMax);
}

void expectSameNode(const ModelNode& got, const ModelNode& want) {
    // Traces pile up as the function calls itself, so a failure deep in the tree prints the names
    // of all the nodes above it.
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.translation, want.translation);
    EXPECT_EQ(got.rotation, want.rotation);
    EXPECT_EQ(got.scale, want.scale);
    // Both or neither must have a mesh; after this, testing one side is enough before both are
    // dereferenced.
    ASSERT_EQ(bool(got.mesh), bool(want.mesh));
    if (want.mesh) expectSameMesh(*got.mesh, *want.mesh);
    ASSERT_EQ(got.children.size(), want.children.size());
    for (std::size_t i = 0; i < want.children.size(); ++i) expectSameNode(got.children[i], want.children[i]);
}

fs::path savedSample() {
    const fs::path file = test::freshDir("model") / "sample.gltf";
    std::string error;
    // EXPECT, not ASSERT: a fatal assertion can only be used in a function that returns void.
    EXPECT_TRUE(saveModel(sampleModel(), file, error)) << error;
    return file;
}

TEST(ModelFileTest, WhatIsWrittenReadsBackExactly) {
    const fs::path file = savedSample();
    std::string error;
    const std::optional<Model> back = loadModel(file, error);
    ASSERT_TRUE(back) << error;
    // Built a second time rather than kept from the saving, so sampleModel must give the same
    // floats on each call.
    const Model want = sampleModel();
    ASSERT_EQ(back->nodes.size(), want.nodes.size());
    for (std::size_t i = 0; i < want.nodes.size(); ++i) expectSameNode(back->nodes[i], want.nodes[i]);
}

// The binary container: its data chunk is bytes, not JSON, however many brackets they happen to hold.
TEST(ModelFileTest, ABinaryModelReadsBackExactlyWhateverBytesItsDataHolds) {
    Mesh mesh;
    mesh.name = "brackets";
    const float bracketed = std::bit_cast<float>(0x3F5B5B5Bu);  // every byte but one is '['
    // The y value alone puts three '[' bytes into each of the 300 vertices. A nesting check that
    // ran over the data chunk too would see some 900 open brackets and refuse the file as nested
    // too deep.
    for (int i = 0; i < 300; ++i) {
        const float x = bracketed + static_cast<float>(i % 3);
        mesh.vertices.push_back({{x, bracketed, -x}, {0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.5f}});
        mesh.indices.push_back(static_cast<unsigned>(i));
    }
    // The bounds are compared as well, so they have to be filled in before the mesh is stored.
    mesh.computeBounds();
    Model m;
    ModelNode& node = m.nodes.emplace_back();
    node.name = "Body";
    node.mesh = std::make_shared<const Mesh>(mesh);
    const fs::path file = test::freshDir("glb") / "brackets.glb";
    std::string error;
    ASSERT_TRUE(saveModel(m, file, error)) << error;
    // The four letters that open a binary glTF file show that the .glb ending chose the container;
    // otherwise the test would pass on plain JSON.
    ASSERT_EQ(readText(file).substr(0, 4), "glTF");
    const std::optional<Model> back = loadModel(file, error);
    ASSERT_TRUE(back) << error;
    expectSameNode(back->nodes.at(0), m.nodes[0]);
}

// A model from another tool may leave out normals and colours and tint with a material instead.
TEST(ModelFileTest, AFileWithoutNormalsOrColoursIsLitFlatAndTakesItsMaterialsColour) {
    json gltf = json::parse(readText(savedSample()));
    // Mesh 0 is the hull, the first mesh met in the sample. Its positions and indices stay.
    json& primitive = gltf["meshes"][0]["primitives"][0];
    primitive["attributes"].erase("NORMAL");
    primitive["attributes"].erase("COLOR_0");
    gltf["materials"] =
        json::array({{{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.25, 1.0, 1.0}}}}}});
    primitive["material"] = 0;
    const fs::path file = test::writeFile("plain.gltf", gltf.dump());
    std::string error;
    const std::optional<Model> m = loadModel(file, error);
    ASSERT_TRUE(m) << error;
    const Mesh& hull = *m->nodes[0].mesh;
    const Model sample = sampleModel();
    const Mesh& original = *sample.nodes[0].mesh;
    ASSERT_EQ(hull.indices.size(), original.indices.size());
    // Corners are reached through the indices, because flat shading may need more vertices than
    // the file held. Only the number and order of the triangles must match the original.
    for (std::size_t t = 0; t < hull.indices.size(); t += 3) {
        const Vertex& a = hull.vertices[hull.indices[t]];
        const Vertex& b = hull.vertices[hull.indices[t + 1]];
        const Vertex& c = hull.vertices[hull.indices[t + 2]];
        // The order of the corners decides which way this normal points; a triangle read in
        // reverse would give a dot product of -1 below.
        const glm::vec3 face = glm::normalize(glm::cross(b.position - a.position, c.position - a.position));
        // The generated box and wedge are flat-shaded, so each corner's own normal is its face's.
        const glm::vec3 want = original.vertices[original.indices[t]].normal;
        EXPECT_NEAR(glm::dot(face, want), 1.0f, 1e-4f) << "triangle " << t / 3;
        EXPECT_NEAR(glm::dot(a.normal, face), 1.0f, 1e-5f);
        // Exactly equal, since corners of one flat triangle share one computed normal.
        EXPECT_EQ(b.normal, a.normal);
        // The factor's fourth number, its alpha, has no place in a vertex colour. The other three
        // are exact in binary, so no tolerance is needed.
        EXPECT_EQ(a.color, glm::vec3(0.5f, 0.25f, 1.0f));
    }
}

TEST(ModelFileTest, TheShippedModelsAreWhatTheModelMakerWrites) {
    const fs::path out = test::freshDir("made-models");
    // The maker writes into a "models" folder under the directory it is given, and its normal
    // output is dropped to keep the test log short.
    const std::string command = std::string(KORVELA_MAKE_MODELS) + " " + out.string() + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path shipped = fs::path(KORVELA_SOURCE_DIR) / "assets/models";
    // Paths are taken relative to each root so that the two lists can be compared, and sorted
    // because a directory is walked in no set order.
    auto modelFiles = [](const fs::path& root) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root));
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<fs::path> made = modelFiles(out / "models");
    EXPECT_EQ(made, modelFiles(shipped)) << "every shipped model comes from the maker";
    // Two empty lists would be equal too, and the loop below would then check nothing.
    EXPECT_FALSE(made.empty());
    for (const fs::path& file : made) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(readText(out / "models" / file), readText(shipped / file))
            << "run korvela-make-models assets after changing a model's shape";
        std::string error;
        // Equal bytes do not show that the loader accepts them, so each file is loaded as well.
        EXPECT_TRUE(loadModel(out / "models" / file, error)) << error;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Files the loader refuses: each with the words that say why.

struct BadModelCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::function<std::string(json&)> spoil;  // edits the sample; a non-empty result replaces the whole file
    // A part of the expected message, not all of it; it ties the refusal to this fault and not to
    // some other one.
    const char* says;
};

std::vector<BadModelCase> badModelCases() {
    return {
        {"NotJson", [](json&) { return std::string("{\"asset\": "); }, "not a glTF"},
        {"NotAModelAtAll", [](json&) { return std::string("just some words"); }, "not a glTF"},
        {"NestedTooDeep", [](json&) { return std::string(100000, '[') + std::string(100000, ']'); },
         "nested deeper"},
        {"NoScene",
         [](json& g) {
             // Both the list and the index of the default scene go, so the file does not point at
             // a scene that is missing.
             g.erase("scenes");
             g.erase("scene");
             return std::string();
         },
         "no scene"},
        {"NodeOutOfRange",
         [](json& g) {
             // The sample has only nodes 0 to 2.
             g["scenes"][0]["nodes"].push_back(99);
             return std::string();
         },
         "node 99"},
        {"NodeCycle",
         [](json& g) {
             // Node 2 is already a child of node 1, so this closes the loop 1, 2, 1, which a
             // loader that simply followed children would never leave.
             g["nodes"][2]["children"] = {1};
             return std::string();
         },
         "twice"},
        {"NodeTwoParents",
         [](json& g) {
             // There is no loop here, but node 2 now hangs under both 0 and 1, and a node may be
             // placed only once.
             g["nodes"][0]["children"] = {2};
             return std::string();
         },
         "twice"},
        {"MeshOutOfRange",
         [](json& g) {
             g["nodes"][0]["mesh"] = 7;
             return std::string();
         },
         "mesh 7"},
        {"AccessorOutOfRange",
         [](json& g) {
             g["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 1000;
             return std::string();
         },
         "accessor 1000"},
        {"AccessorPastItsBuffer",
         [](json& g) {
             // The accessor now claims far more vertices than its bytes hold, while the view under
             // it is still right.
             g["accessors"][0]["count"] = 100000;
             return std::string();
         },
         "outside its buffer"},
        {"ViewPastItsBuffer",
         [](json& g) {
             // Here the view itself starts 1 GiB into a buffer that is much smaller.
             g["bufferViews"][0]["byteOffset"] = 1u << 30;
             return std::string();
         },
         "outside its buffer"},
        {"IndexPastTheVertices",
         [](json& g) {
             // The hull keeps its index list but only three of its corners.
             g["accessors"][0]["count"] = 3;
             // Positions, normals and colours are cut to the same length, so the indices are the
             // only thing left that does not fit.
             g["accessors"][1]["count"] = 3;
             g["accessors"][2]["count"] = 3;
             return std::string();
         },
         "index past"},
        {"PositionsNotFloats",
         [](json& g) {
             // In glTF this is the code for unsigned 16-bit integers.
             g["accessors"][0]["componentType"] = 5123;
             return std::string();
         },
         "floats"},
        {"Lines",
         [](json& g) {
             // Mode 1 means lines; a primitive that names no mode is made of triangles.
             g["meshes"][0]["primitives"][0]["mode"] = 1;
             return std::string();
         },
         "triangles"},
        {"BufferInAnotherFile",
         [](json& g) {
             g["buffers"][0]["uri"] = "../../secret.bin";
             return std::string();
         },
         "another file"},
    };
}

class BadModelFile : public ::testing::TestWithParam<BadModelCase> {};

TEST_P(BadModelFile, IsRefusedWithAReason) {
    // Each case starts from a newly saved sample, so one case's edit cannot reach another.
    json gltf = json::parse(readText(savedSample()));
    const std::string replaced = GetParam().spoil(gltf);
    // An empty result means the case edited the JSON in place, and the edited form is written out.
    const fs::path file = test::writeFile("bad.gltf", replaced.empty() ? gltf.dump() : replaced);
    std::string error;
    EXPECT_FALSE(loadModel(file, error));
    // The wording is checked too, as a file refused for a different reason would otherwise pass.
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(ModelFileTest, BadModelFile, ::testing::ValuesIn(badModelCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelFileTest, AMissingOrOversizedFileIsRefused) {
    std::string error;
    EXPECT_FALSE(loadModel(test::freshDir("none") / "absent.gltf", error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;

    const fs::path big = test::freshDir("big") / "big.gltf";
    {
        // Seeking to the limit and writing one byte makes the file exactly one byte too long
        // without writing all that lies before it. The block closes the stream, so the byte is in
        // the file before it is loaded.
        std::ofstream out(big, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(MAX_MODEL_FILE_BYTES));
        out.put(' ');
    }
    EXPECT_FALSE(loadModel(big, error));
    // A lone space at the end is no model either, so the message has to show that it was the size
    // that was refused.
    EXPECT_NE(error.find("more than a model may be"), std::string::npos) << error;
}

}  // namespace
}  // namespace kv::model
