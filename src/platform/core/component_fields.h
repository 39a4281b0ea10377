#pragma once
// The field registry: each component class that scene files use lists its fields once here (name,
// type, range; the default is what the class's constructor gives). The scene file reader sets fields
// through it, validation checks files against it, and the description of a component for tools and
// dumps reads fields back through it, so the three never disagree about a field.
//
// A class's table is written in one place, beside the class's module:
//
//     fieldsOf<TextLabel>("TextLabel")
//         .field("rect", &TextLabel::rect)
//         .field("text", &TextLabel::text)
//         .field("fontSize", &TextLabel::fontSize, {1, 400});
//
// A field's value in a file is JSON: true/false, numbers, text, [x, y] or [x, y, z] or [r, g, b, a]
// for vectors, an object path ("Canvas/Panel/Play") for a reference, a list for a list. A type of a
// module of its own (the UI's rectangle) brings its FieldCodec specialization with it.
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "platform/core/scene_object.h"

namespace kv {

// The allowed range of a number, and of every number of a vector.
struct FieldRange {
    double min = -std::numeric_limits<float>::max();
    double max = std::numeric_limits<float>::max();
};
inline constexpr FieldRange unitRange{0.0, 1.0};  // colours, chances, fractions

// Turns an object path of a file into the object or component it names. The reader resolves against
// the objects it made; validation against the file's tree, before anything is made.
class FieldRefs {
public:
    virtual ~FieldRefs() = default;
    // The object at `path`, or a component on it for which `is` holds (when `is` is set). Null with
    // `why` filled when the path names nothing or nothing fitting. During validation a found object
    // may be given as null: only `why` tells.
    virtual Object* resolve(const std::string& path, const std::function<bool(const Component&)>& is,
                            const std::string& wanted, std::string& why) = 0;
};

// Reading and writing one C++ type of field. `read` leaves `out` as it was and says why when the value
// does not fit; the reader names file, object and field around that reason.
template <class M, class Enable = void>
struct FieldCodec;

namespace fields_detail {
bool readNumber(const nlohmann::json& v, double& out, const FieldRange& r, bool whole, std::string& why);
bool readNumbers(const nlohmann::json& v, float* out, int n, const FieldRange& r, std::string& why);
nlohmann::json writeNumber(float v);
nlohmann::json writeNumbers(const float* v, int n);
std::string rangeText(const FieldRange& r);
// A class's C++ name without the namespace, as the tables name classes.
std::string className(const std::type_info& type);
}  // namespace fields_detail

template <>
struct FieldCodec<bool> {
    static std::string type() { return "bool"; }
    static bool read(const nlohmann::json& v, bool& out, const FieldRange&, FieldRefs&, std::string& why) {
        if (!v.is_boolean()) return why = "must be true or false", false;
        out = v.get<bool>();
        return true;
    }
    static nlohmann::json write(const bool& v) { return v; }
};

template <>
struct FieldCodec<int> {
    static std::string type() { return "int"; }
    static bool read(const nlohmann::json& v, int& out, const FieldRange& r, FieldRefs&, std::string& why) {
        double d = 0;
        if (!fields_detail::readNumber(v, d, r, true, why)) return false;
        out = static_cast<int>(d);
        return true;
    }
    static nlohmann::json write(const int& v) { return v; }
};

template <>
struct FieldCodec<float> {
    static std::string type() { return "float"; }
    static bool read(const nlohmann::json& v, float& out, const FieldRange& r, FieldRefs&, std::string& why) {
        double d = 0;
        if (!fields_detail::readNumber(v, d, r, false, why)) return false;
        out = static_cast<float>(d);
        return true;
    }
    static nlohmann::json write(const float& v) { return fields_detail::writeNumber(v); }
};

template <>
struct FieldCodec<std::string> {
    static std::string type() { return "string"; }
    static bool read(const nlohmann::json& v, std::string& out, const FieldRange&, FieldRefs&,
                     std::string& why) {
        if (!v.is_string()) return why = "must be text", false;
        out = v.get<std::string>();
        return true;
    }
    static nlohmann::json write(const std::string& v) { return v; }
};

template <int N>
struct FieldCodec<glm::vec<N, float, glm::defaultp>> {
    using V = glm::vec<N, float, glm::defaultp>;
    static std::string type() { return N == 4 ? "color" : "vec" + std::to_string(N); }
    static bool read(const nlohmann::json& v, V& out, const FieldRange& r, FieldRefs&, std::string& why) {
        V tmp;
        if (!fields_detail::readNumbers(v, &tmp[0], N, r, why)) return false;
        out = tmp;
        return true;
    }
    static nlohmann::json write(const V& v) { return fields_detail::writeNumbers(&v[0], N); }
};

// A reference to an object or to a component: the object path of its target.
template <class T>
struct FieldCodec<Ref<T>> {
    static std::string type() {
        if constexpr (std::is_same_v<T, GameObject>)
            return "object";
        else
            return "ref<" + fields_detail::className(typeid(T)) + ">";
    }
    static bool read(const nlohmann::json& v, Ref<T>& out, const FieldRange&, FieldRefs& refs,
                     std::string& why) {
        if (!v.is_string()) return why = "must be an object path (text)", false;
        std::function<bool(const Component&)> is;
        if constexpr (!std::is_same_v<T, GameObject>)
            is = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        Object* found = refs.resolve(v.get<std::string>(), is, type(), why);
        if (!why.empty()) return false;
        out = static_cast<T*>(found);
        return true;
    }
    static nlohmann::json write(const Ref<T>& v);
};

// The object path of a live object: its names from the scene's top down, joined by "/".
std::string objectPath(const GameObject& object);

template <class T>
nlohmann::json FieldCodec<Ref<T>>::write(const Ref<T>& v) {
    T* target = v.get();
    if (!target) return nullptr;
    if constexpr (std::is_same_v<T, GameObject>)
        return objectPath(*target);
    else
        return objectPath(target->gameObject());
}

template <class E>
struct FieldCodec<std::vector<E>> {
    static std::string type() { return "list<" + FieldCodec<E>::type() + ">"; }
    static bool read(const nlohmann::json& v, std::vector<E>& out, const FieldRange& r, FieldRefs& refs,
                     std::string& why) {
        if (!v.is_array()) return why = "must be a list", false;
        std::vector<E> tmp(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            if (!FieldCodec<E>::read(v[i], tmp[i], r, refs, why))
                return why = "[" + std::to_string(i) + "] " + why, false;
        out = std::move(tmp);
        return true;
    }
    static nlohmann::json write(const std::vector<E>& v) {
        nlohmann::json list = nlohmann::json::array();
        for (const E& e : v) list.push_back(FieldCodec<E>::write(e));
        return list;
    }
};

// A list of exactly N (a row of slots, one per action): a list of another length is refused, so a
// file cannot leave a slot the code fills unset.
template <class E, std::size_t N>
struct FieldCodec<std::array<E, N>> {
    static std::string type() { return "list" + std::to_string(N) + "<" + FieldCodec<E>::type() + ">"; }
    static bool read(const nlohmann::json& v, std::array<E, N>& out, const FieldRange& r, FieldRefs& refs,
                     std::string& why) {
        if (!v.is_array() || v.size() != N) return why = "must be a list of " + std::to_string(N), false;
        std::array<E, N> tmp{};
        for (std::size_t i = 0; i < N; ++i)
            if (!FieldCodec<E>::read(v[i], tmp[i], r, refs, why))
                return why = "[" + std::to_string(i) + "] " + why, false;
        out = std::move(tmp);
        return true;
    }
    static nlohmann::json write(const std::array<E, N>& v) {
        nlohmann::json list = nlohmann::json::array();
        for (const E& e : v) list.push_back(FieldCodec<E>::write(e));
        return list;
    }
};

// One field of a class: how the file names it, its type for the reader's messages, and how it is read
// and written.
struct ComponentField {
    std::string name;
    std::string type;
    FieldRange range;
    std::function<bool(Component&, const nlohmann::json&, FieldRefs&, std::string& why)> read;
    std::function<nlohmann::json(const Component&)> write;
    // Whether the value names other objects: such fields are set after every object of the file exists.
    bool reference = false;
};

// One class's table.
struct ComponentClass {
    std::string name;
    std::function<std::unique_ptr<Component>()> make;  // a fresh one, as the constructor leaves it
    std::function<Component&(GameObject&)> add;        // a fresh one on an object
    std::function<bool(const Component&)> is;          // of exactly this class
    std::vector<ComponentField> fields;
    const ComponentField* field(std::string_view fieldName) const;
};

// The table of class `name`, or null.
const ComponentClass* findComponentClass(std::string_view name);
// The table of the component's own class, or null when it has none.
const ComponentClass* componentClassOf(const Component& component);
// Every table, in the order they were made.
std::vector<const ComponentClass*> componentClasses();

// A class's fields with their values as the file would write them ({"type": name, field: value...}).
nlohmann::json describeComponent(const Component& component);
// Every class: {name: {field: {"type", "default", "min", "max"}}}, for tools and designers.
nlohmann::json describeComponentClasses();

namespace fields_detail {
ComponentClass& registerClass(std::string name, std::function<std::unique_ptr<Component>()> make,
                              std::function<Component&(GameObject&)> add,
                              std::function<bool(const Component&)> is);
template <class M>
bool isReference() {
    if constexpr (std::is_base_of_v<RefBase, M>)
        return true;
    else if constexpr (requires { typename M::value_type; } && !std::is_same_v<M, std::string>)
        return isReference<typename M::value_type>();
    else
        return false;
}
}  // namespace fields_detail

// Adds fields to class T's table as they are listed.
template <class T>
class FieldTable {
public:
    explicit FieldTable(ComponentClass& table) : table_(table) {}

    template <class C, class M>
    FieldTable& field(std::string name, M C::*member, FieldRange range = {}) {
        static_assert(std::is_base_of_v<C, T>, "the field belongs to the class or a base");
        ComponentField f;
        f.name = std::move(name);
        f.type = FieldCodec<M>::type();
        f.range = range;
        f.reference = fields_detail::isReference<M>();
        f.read = [member, range](Component& c, const nlohmann::json& v, FieldRefs& refs, std::string& why) {
            return FieldCodec<M>::read(v, static_cast<T&>(c).*member, range, refs, why);
        };
        f.write = [member](const Component& c) {
            return FieldCodec<M>::write(static_cast<const T&>(c).*member);
        };
        table_.fields.push_back(std::move(f));
        return *this;
    }
    // A value the class keeps behind a setter (a slider's range, a body's gravity switch).
    template <class M>
    FieldTable& property(std::string name, std::function<M(const T&)> get,
                         std::function<void(T&, const M&)> set, FieldRange range = {}) {
        ComponentField f;
        f.name = std::move(name);
        f.type = FieldCodec<M>::type();
        f.range = range;
        f.reference = fields_detail::isReference<M>();
        f.read = [get, set, range](Component& c, const nlohmann::json& v, FieldRefs& refs, std::string& why) {
            M value = get(static_cast<const T&>(c));
            if (!FieldCodec<M>::read(v, value, range, refs, why)) return false;
            set(static_cast<T&>(c), value);
            return true;
        };
        f.write = [get](const Component& c) { return FieldCodec<M>::write(get(static_cast<const T&>(c))); };
        table_.fields.push_back(std::move(f));
        return *this;
    }
    // A field read by a function of the class's own (a list of places that are read off other controls).
    FieldTable& custom(ComponentField f) {
        table_.fields.push_back(std::move(f));
        return *this;
    }

private:
    ComponentClass& table_;
};

// Starts class T's table under `name` (the name files write in "type"). Registering a name again
// starts its table afresh, so a module's registration may run more than once.
template <class T>
FieldTable<T> fieldsOf(std::string name) {
    ComponentClass& table = fields_detail::registerClass(
        std::move(name), [] { return std::unique_ptr<Component>(std::make_unique<T>()); },
        [](GameObject& o) -> Component& { return o.addComponent<T>(); },
        [](const Component& c) { return typeid(c) == typeid(T); });
    return FieldTable<T>(table);
}

}  // namespace kv
