#pragma once
// The shared store: one PostgreSQL database that several korvela-server processes use at once.
// The processes keep nothing of their own that matters (tickets, rate limits and boards all live
// in the database), so a load balancer may send any request to any of them.
#include <memory>
#include <string>

#include "storage.h"

namespace kvs {

// `connection` is a libpq connection string or URL. Connects, then creates or migrates the
// schema under an advisory lock, so processes starting together migrate it once. Up to
// `poolSize` connections are open at once. Custom ids are kept as HMAC-SHA-256 under `idKey`.
// Throws StorageError when the database cannot be used or was set up with another key.
std::unique_ptr<Storage> openPostgresStorage(const std::string& connection, int poolSize,
                                             const std::string& idKey);

}  // namespace kvs
