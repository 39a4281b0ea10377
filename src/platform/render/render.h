#pragma once
// What the game draws, as data: shaders by identity, materials with named colour and float
// properties, meshes, renderers, the camera, lights and the scene's fog. The window's GL backend
// draws from these; the headless game keeps them all the same, so game code never knows the
// difference.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/scene.h"

namespace kv {

using Color = glm::vec4;

// A shader is known by identity: materials compare the pointer they hold.
struct Shader {
    std::string name;
    bool curved = false;  // bends its geometry by the material's "_CurveValue"
    bool unlit = false;
};
using ShaderRef = std::shared_ptr<const Shader>;

// Property names are interned: a material looks its properties up by a small number, not by text,
// since per-frame passes over every material (the curved world) set them hundreds of times a frame.
using PropertyId = std::uint32_t;
PropertyId propertyId(std::string_view name);
const std::string& propertyName(PropertyId id);

class Material {
public:
    static constexpr std::string_view mainColor = "_Color";

    std::string name;
    ShaderRef shader;

    Material() = default;
    Material(std::string materialName, ShaderRef materialShader, Color color = Color(1.0f));

    void setColor(PropertyId property, const Color& c);
    Color getColor(PropertyId property) const;  // unknown: transparent black
    bool hasColor(PropertyId property) const;
    void setFloat(PropertyId property, float v);
    float getFloat(PropertyId property) const;  // unknown: 0
    bool hasFloat(PropertyId property) const;
    void setColor(std::string_view property, const Color& c) { setColor(propertyId(property), c); }
    Color getColor(std::string_view property) const { return getColor(propertyId(property)); }
    bool hasColor(std::string_view property) const { return hasColor(propertyId(property)); }
    void setFloat(std::string_view property, float v) { setFloat(propertyId(property), v); }
    float getFloat(std::string_view property) const { return getFloat(propertyId(property)); }
    bool hasFloat(std::string_view property) const { return hasFloat(propertyId(property)); }
    // The main colour, "_Color".
    Color color() const;
    void setMainColor(const Color& c);

private:
    template <class T>
    struct Property {
        PropertyId id;
        T value;
    };
    std::vector<Property<Color>> colors_;
    std::vector<Property<float>> floats_;
};
using MaterialRef = std::shared_ptr<Material>;

struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec3 color{1.0f};  // multiplied with the material colour (lets one mesh carry several tones)
};

struct Mesh {
    std::string name;
    std::vector<Vertex> vertices;
    std::vector<unsigned> indices;  // triangles
    glm::vec3 boundsMin{0.0f}, boundsMax{0.0f};
    void computeBounds();
};
using MeshRef = std::shared_ptr<const Mesh>;

// Draws a mesh with materials (one per sub-range; a single material covers the whole mesh).
class Renderer : public ComponentOf<Renderer> {
public:
    MeshRef mesh;
    // The materials as assigned in the scene, possibly shared with other renderers.
    std::vector<MaterialRef> sharedMaterials;
    bool castShadows = false;

    // This renderer's own material instances: the first call gives it copies of its shared
    // materials (so changing them touches no other renderer), later calls return the same copies.
    const std::vector<MaterialRef>& materials();
    bool hasOwnMaterials() const { return ownMaterials_; }
    Material* material() { return materials().empty() ? nullptr : materials().front().get(); }

    Renderer() = default;
    Renderer(const Renderer& other);

    // When it last became active, in the order of its scene's RenderWorld (see activations()).
    std::uint64_t activation() const { return activation_; }

    void onEnable() override;
    void onDisable() override;

private:
    friend class RenderWorld;
    bool ownMaterials_ = false;
    std::uint64_t activation_ = 0;
    std::size_t slot_ = 0;  // its place in the world's list while active
};

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};  // unit length
};

class Camera : public ComponentOf<Camera> {
public:
    Color backgroundColor{0.1f, 0.1f, 0.2f, 1.0f};
    float fieldOfView = 60;  // vertical, degrees
    // Degrees across that the view never goes below: on a screen narrower than this and
    // fieldOfView allow, the vertical view widens instead, so a tall window still sees as far to the
    // sides. 0 keeps the vertical view whatever the shape.
    float minHorizontalFov = 0;
    float nearClip = 0.3f;
    float farClip = 600;
    // On a screen narrower than this aspect (width / height), the view widens so it still shows as
    // much from side to side as it would at this aspect: a tall screen sees more sky and floor instead
    // of cutting off what is on show. 0: the vertical field of view is fixed.
    float fitAspect = 0;

    // The vertical field of view, degrees, that the renderer draws with on a screen of this aspect.
    float verticalFieldOfView(float aspect) const;

    // The ray from the camera through a screen point (pixels from the bottom-left of a screen of
    // `screenSize` pixels), with the same projection the renderer draws with.
    Ray screenPointToRay(glm::vec2 point, glm::vec2 screenSize) const;
};

class Light : public ComponentOf<Light> {
public:
    Color color{1.0f};
    float intensity = 1;
    // Directional: shines along its object's forward axis.
};

// Per scene: the fog and the list of active renderers, so per-frame passes over every renderer need
// no scene-wide search.
class RenderWorld : public SceneSystem {
public:
    explicit RenderWorld(Scene& scene) : scene_(scene) {}

    Color fogColor{0.5f, 0.5f, 0.6f, 1.0f};
    bool fog = true;
    float fogStart = 60, fogEnd = 320;
    Color ambientLight{0.35f, 0.35f, 0.4f, 1.0f};
    MaterialRef skyMaterial;  // "_Color" at the horizon, "_ColorB" overhead

    // Every renderer on an active object, enabled, in the order they became active. Do not enable or
    // disable renderers while walking it.
    const std::vector<Renderer*>& activeRenderers() const;
    // How many times a renderer of this world became active so far. A renderer's activation() is
    // the count when it last did, so the renderers with one above an earlier count are those that
    // became active since, and they are at the end of activeRenderers().
    std::uint64_t activations() const { return activations_; }

private:
    friend class Renderer;
    void add(Renderer& r);
    void remove(Renderer& r);

    Scene& scene_;
    // A renderer that leaves empties its slot (a whole track piece leaves at once: erasing each from
    // the middle of a long list would move the rest every time); the next read closes the gaps.
    mutable std::vector<Renderer*> renderers_;
    mutable std::size_t gaps_ = 0;
    std::uint64_t activations_ = 0;
};

// Camera, Light and ParticleSystem in the field registry (platform/core/component_fields.h).
void registerRenderFields();

}  // namespace kv
