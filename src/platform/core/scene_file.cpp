/*
 * Turns a JSON scene file into game objects in three stages: read, check and make. Reading merges
 * the file and the prefabs it places into a tree of nodes whose values still point into the parsed
 * JSON. Checking tries those values on scratch components and gathers problems rather than
 * stopping at the first. Making repeats the same field code on live components, so it must follow
 * a check that found nothing. The loader returns no scene and logs the problems when either
 * earlier stage fails; the folder and file checks stop before making and return the problems as
 * text.
 */
#include "platform/core/scene_file.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>

#include "platform/core/assets.h"
#include "platform/core/component_fields.h"
#include "platform/core/json_asset.h"
#include "platform/core/log.h"

namespace kv {

using nlohmann::json;

namespace {

constexpr std::size_t maxObjects = 20000;  // a scene of the game has a few hundred
// The chain of open prefabs may hold 16 names; a 17th nested inside them is refused, which bounds
// the recursion between readObject and readPrefab.
constexpr std::size_t maxPrefabDepth = 16;
// Applies to object names and prefab names alike. The message in readChild spells out "1 to 100",
// so a change here needs one there.
constexpr std::size_t maxNameBytes = 100;
constexpr std::size_t maxReportedProblems = 40;  // a file gone wrong whole does not flood the log

struct Node;

// A value as a file wrote it: which file, and what its object paths are relative to (null: the
// scene file's top; else the object of the prefab instance it was written in).
struct Written {
    // Points into a document held by the reader's docs_, so it is valid just as long as that
    // reader.
    const json* value = nullptr;
    const Node* scope = nullptr;
    std::string file;
};

struct ComponentNode {
    std::string type;
    const ComponentClass* table = nullptr;
    std::string file;  // where the component was first written
    std::vector<std::pair<std::string, Written>>
        fields;                          // in the order first written; a later write replaces
    std::unique_ptr<Component> scratch;  // the checked values, for references to it
    // Null until makeNode adds the component to its game object; resolve hands it out once the
    // references are set for real.
    Component* made = nullptr;
};

// One object of the tree, with its prefab's values already merged in. Nodes sit behind unique_ptr
// because `parent` and Written::scope keep their addresses while the lists around them grow.
struct Node {
    std::string name;
    std::string file;
    Node* parent = nullptr;
    // Empty means no file wrote the key, so makeNode leaves what createObject gave; a written
    // value equal to the default is still set.
    std::optional<Written> active, tag, layer, position, rotation, scale;
    std::vector<ComponentNode> components;
    std::vector<std::unique_ptr<Node>> children;
    GameObject* made = nullptr;

    std::string path() const { return parent ? parent->path() + "/" + name : name; }
};

// Replacing keeps the key's first position but takes the new value together with its file and
// scope. If a prefab writes a then b and the instance writes a, the order stays a, b, while a is
// now reported against, and resolved from, the instance's file.
void setWritten(std::vector<std::pair<std::string, Written>>& list, const std::string& key, Written w) {
    for (auto& [k, v] : list)
        if (k == key) {
            v = std::move(w);
            return;
        }
    list.emplace_back(key, std::move(w));
}

// Reads a file and the prefabs it places into a tree of nodes, checks it against the field registry,
// and makes it.
class SceneFileReader : public FieldRefs {
public:
    // Good for one document: roots_, problems_ and the counters are never cleared, so each file
    // needs a reader of its own. `fallback` ends every logged line and tells what happens instead
    // of the load.
    explicit SceneFileReader(std::string fallback) : fallback_(std::move(fallback)) {}

    bool read(const std::filesystem::path& file) {
        const AssetReport report(file);
        std::optional<json> doc = readJsonObject(file, report, fallback_);
        // An unreadable file adds nothing to problems_, so the flag is how checkSceneFile knows to
        // add a line of its own.
        if (!doc) return unusable_ = true, false;
        prefabDir_ = file.parent_path() / "prefabs";
        return readDoc(std::move(*doc), file.string());
    }

    // A file's top-level object; `name` is how the log names the file.
    bool readDoc(json doc, const std::string& name) {
        // The document is stored before it is walked because the nodes keep pointers into it.
        const json& top = docs_.emplace_back(std::move(doc));
        // A stray key is reported without stopping, so the objects are still read and one run
        // shows their problems too.
        for (auto it = top.begin(); it != top.end(); ++it)
            if (it.key() != "objects")
                problem(name, "", "", "the key \"" + it.key() + "\" is not one a scene file has");
        const auto objects = top.find("objects");
        if (objects == top.end() || !objects->is_array()) {
            problem(name, "", "", "\"objects\" must be a list of objects");
            return false;
        }
        std::vector<std::string> prefabs;
        // Top-level objects have a null scope and are not merged by name: two of the same name
        // stay two nodes, and findNode refuses a reference to that name.
        for (const json& o : *objects) readChild(o, nullptr, roots_, nullptr, name, prefabs);
        return problems_.empty();
    }

    // Checks every component's fields, references last (they may name objects written after them).
    bool check() {
        // The first pass gives every component its scratch copy, so the second can resolve a
        // reference to any node, wherever it stands in the file.
        forEachNode([&](Node& n) { checkNode(n); });
        checkingRefs_ = true;
        forEachNode([&](Node& n) {
            for (ComponentNode& c : n.components)
                if (c.scratch) setFields(n, c, *c.scratch, true);
        });
        checkingRefs_ = false;
        return problems_.empty();
    }

    // Call after check() returned true. `parent` goes to the root objects; deeper ones hang under
    // their own node's object. References wait until the whole tree exists, since a field may name
    // an object made later, and checkingRefs_ is false by now, so resolve answers with live
    // components.
    std::vector<GameObject*> make(Scene& scene, GameObject* parent) {
        std::vector<GameObject*> roots;
        for (auto& r : roots_) roots.push_back(&makeNode(scene, *r, parent));
        forEachNode([&](Node& n) {
            for (ComponentNode& c : n.components) setFields(n, c, *c.made, true);
        });
        return roots;
    }

    void setPrefabDir(std::filesystem::path dir) { prefabDir_ = std::move(dir); }
    const std::vector<std::string>& problems() const { return problems_; }
    bool unusable() const { return unusable_; }
    void logProblems() const {
        for (const std::string& p : problems_) log::warning(p + "; " + fallback_);
        if (dropped_ > 0)
            log::warning("... and " + std::to_string(dropped_) + " more problems of the same files; " +
                         fallback_);
    }

    // --- FieldRefs
    Object* resolve(const std::string& path, const std::function<bool(const Component&)>& is,
                    const std::string& wanted, std::string& why) override {
        // The path is looked up from scope_, which setFields has set for the field being read.
        Node* node = findNode(path, why);
        if (!node) return nullptr;
        // An empty `is` asks for the object itself. During the check no object has been made, so
        // this gives null and leaves `why` as it was.
        if (!is) return node->made;
        for (ComponentNode& c : node->components) {
            Component* candidate = checkingRefs_ ? c.scratch.get() : c.made;
            if (candidate && is(*candidate)) return candidate;
        }
        // Cuts four characters off the front of `wanted` and one off its end to leave the bare
        // type name; substr throws if the text is shorter than four characters.
        why = "names \"" + node->path() + "\", which has no " + wanted.substr(4, wanted.size() - 5) +
              " component";
        return nullptr;
    }

private:
    void problem(const std::string& file, const std::string& object, const std::string& where,
                 const std::string& what) {
        // Past the limit problems are just counted: 45 of them leave 40 lines and dropped_ at 5.
        // The list is not empty then, so read and check still fail.
        if (problems_.size() >= maxReportedProblems) {
            ++dropped_;
            return;
        }
        // Builds, for example, `f.json: object "A/B", "layer": ...`; with neither object nor place
        // it is just `f.json: ...`.
        std::string line = file + ": ";
        if (!object.empty()) line += "object \"" + object + "\"";
        if (!where.empty()) line += (object.empty() ? "" : ", ") + where;
        problems_.push_back(line + (object.empty() && where.empty() ? "" : ": ") + what);
    }

    template <class F>
    void forEachNode(F&& f) {
        // Visits a parent before its children, in the order written. Pushing in reverse makes the
        // stack pop forwards: roots A (with A1, A2) and B come out as A, A1, A2, B.
        std::vector<Node*> stack;
        for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(it->get());
        while (!stack.empty()) {
            Node* n = stack.back();
            stack.pop_back();
            f(*n);
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
        }
    }

    // A child written in `list`'s object (or at the top): laid over the one of the same name when
    // `mergeByName`, else added.
    void readChild(const json& j, Node* parent, std::vector<std::unique_ptr<Node>>& list, const Node* scope,
                   const std::string& file, std::vector<std::string>& prefabs, bool mergeByName = false) {
        const std::string at = parent ? parent->path() : "";
        if (!j.is_object()) {
            problem(file, at, "", "an object must be a JSON object (found " + shortDump(j) + ")");
            return;
        }
        std::string name;
        if (auto n = j.find("name"); n != j.end()) {
            // A slash is refused because findNode splits paths at it, so such an object could not
            // be named by a reference.
            if (!n->is_string() || n->get_ref<const std::string&>().empty() ||
                n->get_ref<const std::string&>().size() > maxNameBytes ||
                n->get_ref<const std::string&>().find('/') != std::string::npos) {
                problem(file, at, "",
                        "an object's \"name\" must be text of 1 to 100 characters without \"/\" (found " +
                            shortDump(*n) + ")");
                return;
            }
            name = n->get<std::string>();
        }
        // Stays null when the name is new, absent or merging is off; a node found here keeps its
        // place in the list and the file it was first written in.
        Node* node = nullptr;
        if (mergeByName && !name.empty())
            for (auto& c : list)
                if (c->name == name) node = c.get();
        if (!node) {
            // Counts new nodes, those from prefabs included, but not ones laid over an existing
            // node. The test below reports the excess once, at object 20001; later ones are
            // skipped without a message.
            if (++objectCount_ > maxObjects) {
                if (objectCount_ == maxObjects + 1)
                    problem(file, at, "", "more than " + std::to_string(maxObjects) + " objects");
                return;
            }
            list.push_back(std::make_unique<Node>());
            node = list.back().get();
            node->parent = parent;
            node->name = name;
            node->file = file;
        }
        readObject(j, *node, scope, file, prefabs);
        if (node->name.empty()) {
            problem(file, at, "", "an object has no \"name\"");
            node->name = "?";
        }
    }

    // Lays the keys of `j` over `node`.
    // (The name of a prefab's own object is taken only by an instance that names itself nothing.)
    void readObject(const json& j, Node& node, const Node* scope, const std::string& file,
                    std::vector<std::string>& prefabs, bool prefabRoot = false) {
        // The prefab goes first wherever its key stands in the object, so the instance's own keys
        // land on top of the prefab's values.
        if (auto p = j.find("prefab"); p != j.end()) readPrefab(*p, node, file, prefabs);
        if (auto n = j.find("name"); n != j.end() && n->is_string() && !prefabRoot)
            node.name = n->get<std::string>();
        const std::string at = node.path();
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            // Holds a pointer to the value, not a copy; nothing is type-checked until checkNode.
            Written w{&*it, scope, file};
            if (key == "name" || key == "prefab") continue;
            if (key == "active")
                node.active = w;
            else if (key == "tag")
                node.tag = w;
            else if (key == "layer")
                node.layer = w;
            else if (key == "position")
                node.position = w;
            else if (key == "rotation")
                node.rotation = w;
            else if (key == "scale")
                node.scale = w;
            else if (key == "components")
                readComponents(*it, node, scope, file);
            else if (key == "children") {
                if (!it->is_array()) {
                    problem(file, at, "", "\"children\" must be a list of objects");
                    continue;
                }
                // Merging is on here, so an instance can change a child that came with its prefab
                // by writing one of the same name, and add a child by using a new name.
                for (const json& c : *it) readChild(c, &node, node.children, scope, file, prefabs, true);
            } else
                problem(file, at, "", "the key \"" + key + "\" is not one an object has");
        }
    }

    void readPrefab(const json& p, Node& node, const std::string& file, std::vector<std::string>& prefabs) {
        const std::string at = node.path();
        // Without slashes, backslashes and dots the name cannot step into another folder, and
        // ".json" is the one extension it gets.
        if (!p.is_string() || p.get_ref<const std::string&>().empty() ||
            p.get_ref<const std::string&>().size() > maxNameBytes ||
            p.get_ref<const std::string&>().find_first_of("/\\.") != std::string::npos) {
            problem(file, at, "", "\"prefab\" must be a prefab's name (found " + shortDump(p) + ")");
            return;
        }
        const std::string name = p.get<std::string>();
        // `prefabs` holds the prefabs now being read, outermost first. If a places b and b places
        // a, it is [a, b] when a comes up again, and the message shows a -> b -> a.
        if (std::find(prefabs.begin(), prefabs.end(), name) != prefabs.end() ||
            prefabs.size() >= maxPrefabDepth) {
            std::string chain;
            for (const std::string& s : prefabs) chain += s + " -> ";
            problem(file, at, "", "the prefab \"" + name + "\" places itself (" + chain + name + ")");
            return;
        }
        const std::filesystem::path prefabFile = prefabDir_ / (name + ".json");
        const AssetReport report(prefabFile);
        std::optional<json> doc =
            readJsonObject(prefabFile, report, "placed by " + file + " at \"" + at + "\"");
        if (!doc) {
            problem(file, at, "", "the prefab \"" + name + "\" cannot be read (" + prefabFile.string() + ")");
            return;
        }
        const json& root = docs_.emplace_back(std::move(*doc));
        // Pushed for the nested read and popped after it, so the list is a chain and not a
        // history: one prefab may be placed many times side by side.
        prefabs.push_back(name);
        // The prefab's own values name objects from its own top: the instance's object.
        if (auto n = root.find("name"); n != root.end() && n->is_string() && node.name.empty())
            node.name = n->get<std::string>();
        // Passing the node as its own scope makes paths in the prefab start at this instance's
        // children, so two instances each refer to their own parts.
        readObject(root, node, &node, prefabFile.string(), prefabs, true);
        prefabs.pop_back();
    }

    void readComponents(const json& list, Node& node, const Node* scope, const std::string& file) {
        const std::string at = node.path();
        if (!list.is_array()) {
            problem(file, at, "", "\"components\" must be a list");
            return;
        }
        // Covers the components present before this list, so entries of the same list never merge
        // with each other. With two of a type from the prefab, the first two entries of that type
        // change them in order and a third adds a new one.
        std::vector<bool> laidOver(node.components.size(), false);
        for (const json& c : list) {
            auto type = c.is_object() ? c.find("type") : c.end();
            if (!c.is_object() || type == c.end() || !type->is_string()) {
                problem(file, at, "",
                        "a component must be an object with a \"type\" (found " + shortDump(c) + ")");
                continue;
            }
            const std::string typeName = type->get<std::string>();
            const ComponentClass* table = findComponentClass(typeName);
            if (!table) {
                problem(file, at, "component " + typeName, "no component has this type");
                continue;
            }
            // Over a prefab, the first component of the type not yet laid over takes the fields.
            ComponentNode* target = nullptr;
            for (std::size_t i = 0; i < laidOver.size(); ++i)
                if (!laidOver[i] && node.components[i].type == typeName) {
                    laidOver[i] = true;
                    target = &node.components[i];
                    break;
                }
            if (!target) {
                node.components.push_back({typeName, table, file, {}, nullptr, nullptr});
                // Taken after the push, which may move the whole vector.
                target = &node.components.back();
            }
            for (auto it = c.begin(); it != c.end(); ++it)
                if (it.key() != "type") setWritten(target->fields, it.key(), {&*it, scope, file});
        }
    }

    void checkNode(Node& n) {
        const std::string at = n.path();
        std::string why;
        // Reads the value into a throwaway copy of `probe`, whose type selects the codec, and
        // keeps nothing but the error. Range limits are applied here; makeNode reads again without
        // them.
        auto check = [&](const std::optional<Written>& w, const char* key, auto probe, FieldRange r = {}) {
            if (!w) return;
            decltype(probe) out = probe;
            why.clear();
            if (!FieldCodec<decltype(probe)>::read(*w->value, out, r, *this, why))
                problem(w->file, at, "\"" + std::string(key) + "\"", why);
        };
        check(n.active, "active", true);
        check(n.tag, "tag", std::string());
        check(n.layer, "layer", 0, {0, 31});
        check(n.position, "position", glm::vec3(0.0f));
        check(n.rotation, "rotation", glm::vec3(0.0f), {-3600, 3600});
        check(n.scale, "scale", glm::vec3(1.0f));
        for (ComponentNode& c : n.components) {
            // Scratch components outlive this pass, since the reference pass both writes to them
            // and offers them as targets.
            c.scratch = c.table->make();
            setFields(n, c, *c.scratch, false);
        }
    }

    // Sets a component's plain fields (`references` false) or the ones that name objects (true).
    void setFields(Node& n, ComponentNode& c, Component& target, bool references) {
        for (auto& [key, w] : c.fields) {
            const ComponentField* f = c.table->field(key);
            if (!f) {
                // Both passes meet an unknown field, but the plain one alone reports it, so it is
                // listed once.
                if (!references)
                    problem(w.file, n.path(), "component " + c.type + ", field \"" + key + "\"",
                            "the component has no such field");
                continue;
            }
            if (f->reference != references) continue;
            // Set per field, because one component can mix sources: "." written in a prefab means
            // the instance's object, while a path the scene file lays over the same field starts
            // at the scene's top.
            scope_ = w.scope;
            std::string why;
            if (!f->read(target, *w.value, *this, why))
                problem(w.file, n.path(), "component " + c.type + ", field \"" + key + "\"", why);
        }
    }

    // Makes the node's object, then its children, so a parent exists before they attach to it.
    // Plain fields are set at once; fields that name objects are left to make().
    GameObject& makeNode(Scene& scene, Node& n, GameObject* parent) {
        GameObject& o = scene.createObject(n.name, parent);
        n.made = &o;
        // The codec requires a resolver, but none of these values names an object.
        NullRefs none;
        auto get = [&none](const std::optional<Written>& w, auto value) {
            if (w) {
                std::string why;
                FieldCodec<decltype(value)>::read(*w->value, value, {}, none, why);
            }
            return value;
        };
        if (n.tag) o.tag = get(n.tag, std::string());
        if (n.layer) o.layer = get(n.layer, 0);
        if (n.position) o.setLocalPosition(get(n.position, glm::vec3(0.0f)));
        if (n.rotation) o.setLocalEulerAngles(get(n.rotation, glm::vec3(0.0f)));
        if (n.scale) o.setLocalScale(get(n.scale, glm::vec3(1.0f)));
        // Switched off before any component is added, so components join an object already in its
        // written state.
        if (n.active && !get(n.active, true)) o.setActive(false);
        for (ComponentNode& c : n.components) {
            c.made = &c.table->add(o);
            setFields(n, c, *c.made, false);
        }
        for (auto& child : n.children) makeNode(scene, *child, &o);
        return o;
    }

    struct NullRefs : FieldRefs {
        Object* resolve(const std::string&, const std::function<bool(const Component&)>&, const std::string&,
                        std::string& why) override {
            return why = "no references here", nullptr;
        }
    };

    // Walks the path one name at a time and fails with `why` set. "A/B" looks for A among the
    // scope's children, or the roots when there is no scope, then for B among A's children.
    Node* findNode(const std::string& path, std::string& why) {
        if (path.empty()) return why = "must name an object (found an empty path)", nullptr;
        std::vector<std::unique_ptr<Node>>* list = scope_ ? &const_cast<Node*>(scope_)->children : &roots_;
        Node* at = nullptr;
        // Handled before the walk, since "." stands for the scope itself and the walk starts one
        // level below it.
        if (path == ".") {
            if (scope_) return const_cast<Node*>(scope_);
            return why = "\".\" names a prefab's own object, and this is no prefab", nullptr;
        }
        std::size_t start = 0;
        // `<=` lets a trailing slash count as one more, empty, part: "A/" looks for a child called
        // "" and is refused, as nodes without a name were renamed "?".
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string part = path.substr(start, end - start);
            Node* found = nullptr;
            int count = 0;
            for (auto& c : *list)
                if (c->name == part) found = found ? found : c.get(), ++count;
            if (!found)
                return why = "names no object (\"" + path + "\": nothing is called \"" + part + "\" there)",
                       nullptr;
            // An ambiguous step is an error instead of a pick of the first, so reordering
            // same-named objects cannot silently change what a reference means.
            if (count > 1)
                return why = "is not one object (\"" + path + "\": " + std::to_string(count) +
                             " objects are called \"" + part + "\" there)",
                       nullptr;
            at = found;
            list = &found->children;
            start = end + 1;
        }
        return at;
    }

    std::string fallback_;
    std::filesystem::path prefabDir_;  // the prefabs folder beside the scene file
    // A deque because adding at its end leaves references to earlier documents valid, while nested
    // prefabs add documents as an outer one is still being walked.
    std::deque<json> docs_;            // the files read, which Written values point into
    std::vector<std::unique_ptr<Node>> roots_;
    std::vector<std::string> problems_;
    std::size_t dropped_ = 0;
    std::size_t objectCount_ = 0;
    bool unusable_ = false;
    bool checkingRefs_ = false;
    const Node* scope_ = nullptr;  // what the value being read names objects from
};

}  // namespace

std::filesystem::path sceneFilePath(std::string_view name) {
    return assetPath("scenes/" + std::string(name) + ".json");
}

// Follows the same slash-separated steps as findNode, but over live objects and always from the
// loaded roots. Among roots of one name the first wins, and a missing step gives null.
GameObject* LoadedScene::find(std::string_view path) const {
    GameObject* at = nullptr;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        GameObject* found = nullptr;
        if (!at) {
            for (GameObject* r : roots_)
                if (r->name == part) {
                    found = r;
                    break;
                }
        } else {
            found = at->findChild(part);
        }
        if (!found) return nullptr;
        at = found;
        start = end + 1;
    }
    return at;
}

// For paths the caller's code cannot do without; use find() where the object may be absent.
GameObject& LoadedScene::object(std::string_view path) const {
    GameObject* o = find(path);
    assert(o && "the scene file has no object at the path the code relies on");
    return *o;
}

std::optional<LoadedScene> loadSceneFile(Scene& scene, const std::filesystem::path& file,
                                         const std::string& fallback, GameObject* parent) {
    SceneFileReader reader(fallback);
    // Nothing is created in the scene until both steps succeed, so a failed load leaves it as it
    // was and the caller can build its fallback there.
    if (!reader.read(file) || !reader.check()) {
        reader.logProblems();
        return std::nullopt;
    }
    // The nodes and scratch components go with the reader on return; the game objects stay, owned
    // by the scene.
    return LoadedScene(file, reader.make(scene, parent));
}

// Returns the problems of the scenes, then those of the prefabs, and an empty list when there are
// none. A folder that cannot be opened contributes no files.
std::vector<std::string> checkSceneFolder(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    std::vector<std::filesystem::path> scenes, prefabs;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".json") scenes.push_back(e.path());
    for (const auto& e : std::filesystem::directory_iterator(folder / "prefabs", ec))
        if (e.path().extension() == ".json") prefabs.push_back(e.path());
    // Directory iteration has no fixed order; sorting makes the report the same from run to run.
    std::sort(scenes.begin(), scenes.end());
    std::sort(prefabs.begin(), prefabs.end());
    for (const auto& file : scenes)
        for (std::string& p : checkSceneFile(file)) out.push_back(std::move(p));
    // A prefab is checked as a scene that places it once, so one no scene uses yet is checked too.
    for (const auto& file : prefabs) {
        SceneFileReader reader("");
        reader.setPrefabDir(folder / "prefabs");
        // For gem.json this is {"objects": [{"prefab": "gem"}]}. The entry gives no name, so the
        // prefab must have its own to pass, and a file name with a further dot, such as a.b.json,
        // is reported as a bad prefab name.
        const json doc = {{"objects", json::array({{{"prefab", file.stem().string()}}})}};
        if (reader.readDoc(doc, file.string())) reader.check();
        for (const std::string& p : reader.problems()) out.push_back(p);
    }
    return out;
}

std::vector<std::string> checkSceneFile(const std::filesystem::path& file) {
    SceneFileReader reader("");
    // References are checked only when the reading found nothing, so fixing one batch of problems
    // may bring up another.
    if (reader.read(file)) reader.check();
    std::vector<std::string> out = reader.problems();
    if (reader.unusable()) out.push_back(file.string() + ": the file cannot be read as JSON");
    return out;
}

}  // namespace kv
