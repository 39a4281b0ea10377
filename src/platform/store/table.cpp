/*
 * Supplies the SQLite groundwork for the settings table: running SQL, reading typed values back,
 * waiting for locks, copying rows and building an in-memory database. Failures travel as SQLite
 * result codes, with a message in `why` where there is one, while a value that does not fit its
 * declared type comes back as an empty optional. Connection calls back into waitForLock() while a
 * lock is held, and copyRows() joins one connection's eachRow() to another's writeRow().
 */
#include "platform/store/table.h"

#include <cstring>
#include <limits>
#include <thread>

#include "platform/core/log.h"

namespace kv::store {

int execSql(sqlite3* db, const char* sql, std::string* why) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // SQLite may leave no message, for example when memory runs out; the code's general text
    // stands in then.
    if (rc != SQLITE_OK && why) *why = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc;
}

std::string pragmaText(sqlite3* db, const char* sql, int* rc, std::string* why) {
    sqlite3_stmt* raw = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    // Owned from here on, so every return below finalizes the statement.
    Statement s(raw);
    if (*rc != SQLITE_OK) {
        *why = sqlite3_errmsg(db);
        return {};
    }
    *rc = sqlite3_step(s.get());
    if (*rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s.get(), 0);
        *rc = SQLITE_OK;
        // The text belongs to the statement, so it is copied into the result before s finalizes
        // it.
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    // No row is a success with an empty string; only rc tells it from a failure.
    if (*rc == SQLITE_DONE) {
        *rc = SQLITE_OK;
        return {};
    }
    *why = sqlite3_errmsg(db);
    return {};
}

std::string changes(size_t n) {
    return std::to_string(n) + (n == 1 ? " change" : " changes");
}

bool isFaultOfTheValue(int rc) {
    // Extended codes keep the primary code in the low byte: SQLITE_CONSTRAINT_CHECK is 275, and
    // 275 & 0xff is 19, SQLITE_CONSTRAINT.
    switch (rc & 0xff) {
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
        case SQLITE_MISUSE:
        case SQLITE_CONSTRAINT:
            return true;
        default:
            return false;
    }
}

std::optional<int> intFrom(const char* type, sqlite3_stmt* s, int column) {
    if (std::strcmp(type, kTypeInt) != 0 || sqlite3_column_type(s, column) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    sqlite3_int64 v = sqlite3_column_int64(s, column);
    // SQLite integers have 64 bits. A stored 3000000000 is above 2147483647 and comes back empty
    // rather than wrapped into another number.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<float> floatFrom(const char* type, sqlite3_stmt* s, int column) {
    if (std::strcmp(type, kTypeFloat) != 0) return std::nullopt;
    switch (sqlite3_column_type(s, column)) {
        case SQLITE_FLOAT:
            return static_cast<float>(sqlite3_column_double(s, column));
        // SQLite stores a NaN as NULL, so NULL in a float row is turned back into NaN.
        case SQLITE_NULL:
            return std::numeric_limits<float>::quiet_NaN();
        default:
            return std::nullopt;
    }
}

std::optional<std::string> stringFrom(const char* type, sqlite3_stmt* s, int column) {
    if (std::strcmp(type, kTypeString) != 0 || sqlite3_column_type(s, column) != SQLITE_TEXT) {
        return std::nullopt;
    }
    const unsigned char* text = sqlite3_column_text(s, column);
    // Asked for after sqlite3_column_text(), so it is the length of the UTF-8 text; using it keeps
    // any embedded zero bytes.
    int size = sqlite3_column_bytes(s, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

// SQLite's busy handler for a connection. SQLite's own timeout sleeps whole milliseconds; the usual
// holder of a lock (the checkpointer's one-page commit, another game process's write) lets go within
// microseconds, so this naps briefly and gives up once the connection's `wait` has passed.
int waitForLock(void* connection, int count) {
    auto* c = static_cast<Connection*>(connection);
    const Clock::time_point now = Clock::now();
    // SQLite counts from 0 for each new wait on a lock, so this marks its start.
    if (count == 0) c->busySince = now;
    // ownCommit is read again at every call, so a 2 ms limit grows to 200 ms if the checkpointer
    // starts its commit meanwhile; max() keeps a longer wait, such as 250 ms, as it is.
    const milliseconds limit =
        c->ownCommit && c->ownCommit->load() ? std::max(c->wait, kOwnCommitWait) : c->wait;
    // Returning 0 makes SQLite give up with SQLITE_BUSY; 1 makes it try the lock again.
    if (now - c->busySince >= limit) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(count < 20 ? 20 : 200));
    return 1;
}

// would return them). Returns SQLITE_OK or the failing code of reading `from`.
int copyRows(Connection& from, Connection& to, int* copied) {
    *copied = 0;
    return from.eachRow([&](std::string_view key, const char*, sqlite3_stmt* s) {
        // A refused row is left out of the count and the copy goes on, because the callback
        // returns SQLITE_OK either way.
        if (to.writeRow(key, s, 1) == SQLITE_OK) ++*copied;
        return SQLITE_OK;
    });
}

std::unique_ptr<Connection> makeMemoryConnection() {
    auto c = std::make_unique<Connection>();
    std::string why;
    int rc = sqlite3_open_v2(":memory:", &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = execSql(c->db, kCreateSchemaSql, &why);
    // Prepared after the schema, since the statements name the settings table.
    if (rc == SQLITE_OK) rc = c->prepare(&why);
    if (rc != SQLITE_OK) {
        log::error(std::string("settings store (in memory) could not be set up: ") +
                   (why.empty() ? sqlite3_errstr(rc) : why));
        // The replacement has a null db, so its lookups and writes return SQLITE_NOMEM.
        c = std::make_unique<Connection>();  // drops the half-made connection
    }
    return c;
}

}  // namespace kv::store
