/*
 * Loads each model once under a lock and keeps the outcome, an empty entry for a failure, for
 * later calls.
 */
#include "scenes/model_files.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/core/assets.h"
#include "platform/core/log.h"

namespace kv {

const model::Model* modelFile(const std::string& relative, const ModelCheck& check) {
    static std::mutex guard;
    static std::map<std::filesystem::path, std::optional<model::Model>> loaded;
    const std::filesystem::path file = assetPath(relative);
    const std::lock_guard lock(guard);
    // The first call's `check` settles the file: a later call's is not run.
    if (const auto it = loaded.find(file); it != loaded.end()) return it->second ? &*it->second : nullptr;
    std::string error;
    std::optional<model::Model> m = model::loadModel(file, error);
    if (m && check) error = check(*m);
    if (!m || !error.empty()) {
        log::warning(file.string() + ": " + error + "; using the built-in stand-in model");
        loaded[file].reset();
        return nullptr;
    }
    // Map entries stay put, so pointers handed out earlier survive later loads.
    return &*(loaded[file] = std::move(m));
}

}  // namespace kv
