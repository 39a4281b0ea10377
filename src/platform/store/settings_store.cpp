#include "platform/store/settings_store.h"

#include <optional>
#include <system_error>

#include "platform/core/log.h"
#include "platform/store/backend.h"
#include "platform/store/open_file.h"
#include "platform/store/store_files.h"
#include "platform/store/store_thread.h"

namespace kv {

using namespace store;

SettingsStore::SettingsStore(std::unique_ptr<SettingsStoreImpl> impl) : impl_(std::move(impl)) {}
SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::inMemory() {
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::make_unique<SettingsStoreImpl>()));
}

std::unique_ptr<SettingsStore> SettingsStore::open(const fs::path& file) {
    auto wrap = [](std::unique_ptr<Backend> impl) {
        return std::unique_ptr<SettingsStore>(
            new SettingsStore(std::make_unique<SettingsStoreImpl>(std::move(impl))));
    };
    const std::string name = "settings store " + quoted(file);
    const char* const inMemoryTail = "; keeping settings in memory for this session";

    if (file.empty()) {
        log::error(std::string("settings store: no file given") + inMemoryTail);
        return wrap(inMemoryBackend());
    }
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (fs::is_directory(st)) {
        log::error(name + " is a directory, not a store file; left it in place" + inMemoryTail);
        return wrap(inMemoryBackend());
    }

    if (!fs::exists(st)) {
        std::string why;
        if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);  // failure shows below
        // A WAL without its database belongs to a store that is gone; it must not be replayed into
        // the new one.
        if (pathExists(withSuffix(file, "-wal")) || pathExists(withSuffix(file, "-shm")) ||
            holdsPendingChanges(file)) {
            if (auto aside = moveAside(file, false, &why)) {
                log::warning(name + " is missing but its WAL files were there; moved them next to " +
                             quoted(*aside));
            } else {
                log::error(name + " is missing and its stale WAL files cannot be moved (" + why + ")" +
                           inMemoryTail);
                return wrap(inMemoryBackend());
            }
        }
        if (!createStoreFile(file, &why)) {
            log::error(name + " cannot be created (" + why + ")" + inMemoryTail);
            return wrap(inMemoryBackend());
        }
        OpenAttempt fresh = openExistingStore(file);
        if (fresh.failure != OpenFailure::None) {
            log::error(name + " was created but cannot be opened (" + fresh.reason + ")" + inMemoryTail);
            return wrap(inMemoryBackend());
        }
        log::info(name + " created");
        return wrap(fileBackend(file, std::move(fresh.connection)));
    }

    OpenAttempt existing = openExistingStore(file);
    if (existing.failure == OpenFailure::None) return wrap(fileBackend(file, std::move(existing.connection)));

    if (existing.failure == OpenFailure::Unavailable) {
        std::unique_ptr<Connection> reader = std::move(existing.connection);
        if (!reader) reader = openForReading(file);
        if (!reader) {
            log::error(name + " cannot be used right now (" + existing.reason + "); left it untouched" +
                       inMemoryTail);
            return wrap(inMemoryBackend());
        }
        auto impl = inMemoryBackend();
        int copied = 0;
        int rc = copyRows(*reader, *impl->memory, &copied);
        if (rc != SQLITE_OK) {
            log::error(name + " cannot be used right now (" + existing.reason + ") and cannot be read (" +
                       reader->message(rc) + "); left it untouched" + inMemoryTail);
            return wrap(inMemoryBackend());
        }
        impl->file = file;
        impl->label = quoted(file);
        // A connection that can write later (a lock let go, space freed) is kept for the tries; a
        // read-only one is opened again at a flush and at the end.
        if (!reader->readOnly()) {
            reader->wait = kFrameWait;
            impl->disk = std::move(reader);
        }
        impl->unsavedReason = existing.reason;
        impl->nextRetry = Clock::now() + kRetryInterval;
        log::error(name + " cannot be written right now (" + existing.reason +
                   "); left it untouched and working on an in-memory copy of its " + std::to_string(copied) +
                   " settings; changes are written to it once it can be written");
        return wrap(std::move(impl));
    }

    existing.connection.reset();  // let go of the file before moving it
    std::string why;
    std::optional<fs::path> aside = moveAside(file, true, &why);
    if (!aside) {
        log::error(name + " is not a usable store (" + existing.reason + ") and cannot be moved aside (" +
                   why + "); left it untouched" + inMemoryTail);
        return wrap(inMemoryBackend());
    }
    std::string prefix =
        name + " is not a usable store (" + existing.reason + "); moved it to " + quoted(*aside);
    if (!createStoreFile(file, &why)) {
        log::error(prefix + " but cannot create a new one (" + why + ")" + inMemoryTail);
        return wrap(inMemoryBackend());
    }
    OpenAttempt fresh = openExistingStore(file);
    if (fresh.failure != OpenFailure::None) {
        log::error(prefix + " but cannot open the new one (" + fresh.reason + ")" + inMemoryTail);
        return wrap(inMemoryBackend());
    }
    log::error(prefix + " and started an empty store");
    return wrap(fileBackend(file, std::move(fresh.connection)));
}

int SettingsStore::getInt(std::string_view key, int defaultValue) const {
    const Stored* v = impl_->find(key);
    return v && v->readable && v->type == SettingType::Int ? v->intValue : defaultValue;
}

float SettingsStore::getFloat(std::string_view key, float defaultValue) const {
    const Stored* v = impl_->find(key);
    return v && v->readable && v->type == SettingType::Float ? v->floatValue : defaultValue;
}

std::string SettingsStore::getString(std::string_view key, std::string_view defaultValue) const {
    const Stored* v = impl_->find(key);
    return v && v->readable && v->type == SettingType::String ? v->text : std::string(defaultValue);
}

void SettingsStore::setInt(std::string_view key, int value) {
    Change c;
    c.kind = ChangeKind::SetInt;
    c.key.assign(key);
    c.intValue = value;
    impl_->record(std::move(c));
}

void SettingsStore::setFloat(std::string_view key, float value) {
    Change c;
    c.kind = ChangeKind::SetFloat;
    c.key.assign(key);
    c.floatValue = value;
    impl_->record(std::move(c));
}

void SettingsStore::setString(std::string_view key, std::string_view value) {
    Change c;
    c.kind = ChangeKind::SetString;
    c.key.assign(key);
    c.text.assign(value);
    impl_->record(std::move(c));
}

bool SettingsStore::hasKey(std::string_view key) const {
    return impl_->find(key) != nullptr;
}

void SettingsStore::deleteKey(std::string_view key) {
    Change c;
    c.kind = ChangeKind::Delete;
    c.key.assign(key);
    impl_->record(std::move(c));
}

void SettingsStore::deleteAll() {
    Change c;
    c.kind = ChangeKind::DeleteAll;
    impl_->record(std::move(c));
}

void SettingsStore::flush() {
    impl_->flush();
}

std::vector<SettingEntry> SettingsStore::entries() const {
    std::vector<SettingEntry> result;
    for (const auto& [key, v] : impl_->values()) {
        if (!v.readable) continue;  // only what the getters would return, so a dump and the game agree
        SettingEntry e;
        e.key = key;
        e.type = v.type;
        if (v.type == SettingType::Int) e.intValue = v.intValue;
        if (v.type == SettingType::Float) e.floatValue = v.floatValue;
        if (v.type == SettingType::String) e.stringValue = v.text;
        result.push_back(std::move(e));
    }
    return result;
}

const fs::path& SettingsStore::file() const {
    return impl_->file();
}

size_t SettingsStore::unsavedChanges() const {
    return impl_->unsavedChanges();
}

namespace {

// Empty until first used or installed: a game that installs its file store at start never builds
// the in-memory one (an SQLite database of its own).
std::unique_ptr<SettingsStore>& installedSettings() {
    static std::unique_ptr<SettingsStore> store;
    return store;
}

}  // namespace

SettingsStore& settings() {
    std::unique_ptr<SettingsStore>& store = installedSettings();
    if (!store) store = SettingsStore::inMemory();
    return *store;
}

void installSettings(std::unique_ptr<SettingsStore> store) {
    installedSettings() = store ? std::move(store) : SettingsStore::inMemory();
}

}  // namespace kv
