/*
 * Keeps a process-wide list of component classes, each with its factories, a type test and its
 * fields, and uses it to describe components and classes as JSON. Registration adds the entries;
 * lookups scan them in that order, by name or by type test. The helpers for numbers check JSON
 * values against a range, explain a refusal in `why`, and write floats in their shortest form.
 */
#include "platform/core/component_fields.h"

#include <cxxabi.h>

#include <charconv>
#include <cstdlib>
#include <deque>

namespace kv {

using nlohmann::json;

namespace {

// A deque, so a table's address stays put while later classes are registered.
std::deque<ComponentClass>& tables() {
    static std::deque<ComponentClass> all;
    return all;
}

std::string formatNumber(double v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

}  // namespace

namespace fields_detail {

std::string rangeText(const FieldRange& r) {
    // Only a range open at both ends reads "any number"; one open at a single end still prints
    // both limits.
    const bool open =
        r.min <= -std::numeric_limits<float>::max() && r.max >= std::numeric_limits<float>::max();
    return open ? std::string("any number") : "from " + formatNumber(r.min) + " to " + formatNumber(r.max);
}

bool readNumber(const json& v, double& out, const FieldRange& r, bool whole, std::string& why) {
    const char* what = whole ? "a whole number " : "a number ";
    // A whole number is written as one: 2.5 is no count, and "3" is text.
    const bool fits = whole ? v.is_number_integer() : v.is_number();
    // The comma operator stores the message first and then makes the result false.
    if (!fits) return why = std::string("must be ") + what + rangeText(r), false;
    // The JSON library keeps signed and unsigned integers apart. Reading a value above the signed
    // maximum as signed would turn it negative, so each kind is fetched as its own type.
    const double d = v.is_number_unsigned()  ? static_cast<double>(v.get<std::uint64_t>())
                     : v.is_number_integer() ? static_cast<double>(v.get<std::int64_t>())
                                             : v.get<double>();
    // Both limits are allowed values. NaN would slip through the two comparisons, which is why
    // finiteness is tested as well.
    if (!std::isfinite(d) || d < r.min || d > r.max)
        return why = std::string("must be ") + what + rangeText(r) + " (found " + v.dump() + ")", false;
    out = d;
    return true;
}

bool readNumbers(const json& v, float* out, int n, const FieldRange& r, std::string& why) {
    if (!v.is_array() || v.size() != static_cast<std::size_t>(n))
        return why = "must be a list of " + std::to_string(n) + " numbers", false;
    for (int i = 0; i < n; ++i) {
        double d = 0;
        // Puts the position before the inner message: a bad third number gives "[2] must be a
        // number from 0 to 1 (found 3)". The numbers before it have already been written to `out`.
        if (!readNumber(v[i], d, r, false, why)) return why = "[" + std::to_string(i) + "] " + why, false;
        out[i] = static_cast<float>(d);
    }
    return true;
}

json writeNumber(float v) {
    // The shortest text that reads back as the same float, so 0.96f is written 0.96, as a file has it.
    char text[32];
    // Widening 0.96f straight to double would show as 0.9599999785423279; going through the
    // float's own shortest text gives the double 0.96.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    if (ec != std::errc()) return v;
    double d = 0;
    std::from_chars(text, end, d);
    return d;
}

json writeNumbers(const float* v, int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) list.push_back(writeNumber(v[i]));
    return list;
}

std::string className(const std::type_info& type) {
    int status = 0;
    // The returned buffer comes from malloc and belongs to the caller, hence the free() below,
    // which also accepts the null of a failed call.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Cuts only a leading "kv::", so "kv::Wheel" becomes "Wheel" while inner namespaces stay in
    // the name.
    if (name.rfind("kv::", 0) == 0) name.erase(0, 4);
    return name;
}

ComponentClass& registerClass(std::string name, std::function<std::unique_ptr<Component>()> make,
                              std::function<Component&(GameObject&)> add,
                              std::function<bool(const Component&)> is) {
    for (ComponentClass& t : tables())
        if (t.name == name) {
            // Registering a name again reuses its entry, so pointers to the entry stay good and
            // its fields are not listed twice. The functions from the first registration are kept
            // and the new ones dropped.
            t.fields.clear();
            return t;
        }
    tables().push_back({std::move(name), std::move(make), std::move(add), std::move(is), {}});
    return tables().back();
}

}  // namespace fields_detail

const ComponentField* ComponentClass::field(std::string_view fieldName) const {
    for (const ComponentField& f : fields)
        if (f.name == fieldName) return &f;
    return nullptr;
}

const ComponentClass* findComponentClass(std::string_view name) {
    for (const ComponentClass& t : tables())
        if (t.name == name) return &t;
    return nullptr;
}

const ComponentClass* componentClassOf(const Component& component) {
    // If several tests accept the component, the class registered first wins.
    for (const ComponentClass& t : tables())
        if (t.is(component)) return &t;
    return nullptr;
}

std::vector<const ComponentClass*> componentClasses() {
    std::vector<const ComponentClass*> out;
    for (const ComponentClass& t : tables()) out.push_back(&t);
    return out;
}

std::string objectPath(const GameObject& object) {
    std::string path = object.name;
    // Walks up to the root, putting each parent in front: a Wheel under Front under Car gives
    // "Car/Front/Wheel".
    for (const GameObject* p = object.parent(); p; p = p->parent()) path = p->name + "/" + path;
    return path;
}

json describeComponent(const Component& component) {
    const ComponentClass* table = componentClassOf(component);
    // A class that was not registered becomes a JSON null, not an empty object.
    if (!table) return nullptr;
    json out = {{"type", table->name}};
    for (const ComponentField& f : table->fields) out[f.name] = f.write(component);
    return out;
}

json describeComponentClasses() {
    json out = json::object();
    for (const ComponentClass& t : tables()) {
        // Defaults are read from a newly made instance through the same writers as live
        // components, so there is no second list of them to keep in step.
        const std::unique_ptr<Component> fresh = t.make();
        json fields = json::object();
        for (const ComponentField& f : t.fields) {
            json d = {{"type", f.type}, {"default", f.write(*fresh)}};
            // An open end is left out, so a missing "min" or "max" means no limit on that side.
            if (f.range.min > -std::numeric_limits<float>::max()) d["min"] = f.range.min;
            if (f.range.max < std::numeric_limits<float>::max()) d["max"] = f.range.max;
            fields[f.name] = std::move(d);
        }
        out[t.name] = std::move(fields);
    }
    return out;
}

}  // namespace kv
