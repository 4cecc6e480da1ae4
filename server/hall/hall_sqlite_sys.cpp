// SQLite through its C API: WAL, and commits that are on disk before they
// return (synchronous FULL), so that an acknowledged run survives a crash.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "server/hall/hall_db.h"

namespace {

sqlite3* handle(DbConn* conn) { return static_cast<sqlite3*>(conn->handle); }

}  // namespace

DbConn* db_open_sqlite(const char* path, char* error, std::size_t error_size) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one DbConn
  // at the same time. CREATE makes a missing file but not a missing folder.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK) {
    std::snprintf(error, error_size,
                  "cannot open the database '%s': %s; check that its folder exists and that this user may write "
                  "there",
                  path, db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    // A failed open usually still returns a handle that must be closed, after its message has been
    // copied. Closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 10000);
  char* message = nullptr;
  // WAL mode is remembered in the file, but synchronous and foreign_keys hold for one connection
  // and must be set at each open.
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr,
                   nullptr, &message) != SQLITE_OK) {
    std::snprintf(error, error_size, "cannot set up the database '%s': %s", path, message ? message : "?");
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  return new DbConn{DbKind::sqlite, db, path};
}

DbStatus db_exec_sqlite(DbConn* conn, const char* sql, const DbParam* params, std::size_t count, DbRows* rows,
                        char* error, std::size_t error_size) {
  sqlite3_stmt* statement = nullptr;
  // Compiles just the first statement in `sql`; with a null tail pointer, anything after it is
  // ignored.
  if (sqlite3_prepare_v2(handle(conn), sql, -1, &statement, nullptr) != SQLITE_OK) {
    std::snprintf(error, error_size, "SQL: %s", sqlite3_errmsg(handle(conn)));
    return DbStatus::failed;
  }
  for (std::size_t i = 0; i < count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "$%zu", i + 1);
    // SQLite treats $1 as a name and numbers parameters by first appearance: in a statement where
    // $2 comes before $1, $2 has index 1. Hence the lookup by name.
    const int index = sqlite3_bind_parameter_index(statement, name);
    // The statement does not use this parameter, so there is nothing to bind.
    if (index == 0) continue;
    // SQLITE_STATIC means SQLite makes no copy, so the caller's data must stay valid until the
    // statement is finalized below. An empty blob gets a pointer that is not null, as null would
    // bind NULL.
    const DbParam& p = params[i];
    if (p.kind == DbParam::integer) sqlite3_bind_int64(statement, index, p.number);
    else if (p.kind == DbParam::text)
      sqlite3_bind_text64(statement, index, p.data, p.size, SQLITE_STATIC, SQLITE_UTF8);
    else sqlite3_bind_blob64(statement, index, p.size == 0 ? "" : p.data, p.size, SQLITE_STATIC);
  }
  if (rows != nullptr) {
    rows->columns = static_cast<std::size_t>(sqlite3_column_count(statement));
    rows->cells.clear();
  }
  int step = 0;
  // Steps to the end even when the caller wants no rows, since the statement's work is complete
  // only at SQLITE_DONE.
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    if (rows == nullptr) continue;
    for (std::size_t c = 0; c < rows->columns; ++c) {
      const int column = static_cast<int>(c);
      // Integers are converted to text here, so cells look as they do from PostgreSQL. The size is
      // asked for after the conversion, and NULL becomes an empty cell.
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      rows->cells.emplace_back(data != nullptr ? data : "", static_cast<std::size_t>(size));
    }
  }
  DbStatus status = DbStatus::ok;
  if (step != SQLITE_DONE) {
    // The extended code separates a duplicate key from other broken constraints, such as a foreign
    // key, which count as `failed`.
    const int code = sqlite3_extended_errcode(handle(conn));
    status = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY ? DbStatus::conflict
                                                                                      : DbStatus::failed;
    std::snprintf(error, error_size, "SQL: %s", sqlite3_errmsg(handle(conn)));
  }
  // Comes after the error code and message are read, because finalizing may change them.
  sqlite3_finalize(statement);
  return status;
}

void db_close_sqlite(DbConn* conn) { sqlite3_close(handle(conn)); }
