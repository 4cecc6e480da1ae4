/*
 * Passes each database call to the SQLite or PostgreSQL backend, chosen by the URL's prefix in
 * db_open and from then on by the connection's `kind`.
 */
#include "server/hall/hall_db.h"

#include <cstdio>
#include <cstring>

DbConn* db_open(const char* url, char* error, std::size_t error_size) {
  // SQLite gets only what follows the prefix, so sqlite:hall.db opens hall.db, while PostgreSQL
  // gets the whole URL.
  if (std::strncmp(url, "sqlite:", 7) == 0) return db_open_sqlite(url + 7, error, error_size);
  if (std::strncmp(url, "postgresql://", 13) == 0 || std::strncmp(url, "postgres://", 11) == 0) {
    return db_open_postgresql(url, error, error_size);
  }
  std::snprintf(error, error_size, "the database must be sqlite:PATH or a postgresql:// URL");
  return nullptr;
}

void db_close(DbConn* conn) {
  if (conn == nullptr) return;
  // The backend closes its handle first, while `conn` still holds it.
  if (conn->kind == DbKind::sqlite) db_close_sqlite(conn);
  else db_close_postgresql(conn);
  delete conn;
}

DbKind db_kind(const DbConn* conn) { return conn->kind; }

bool db_reconnect(DbConn* conn, char* error, std::size_t error_size) {
  // SQLite has no server connection to lose, so it reports true without doing anything.
  return conn->kind == DbKind::sqlite || db_reconnect_postgresql(conn, error, error_size);
}

DbStatus db_exec(DbConn* conn, const char* sql, const DbParam* params, std::size_t count, DbRows* rows,
                 char* error, std::size_t error_size) {
  return conn->kind == DbKind::sqlite ? db_exec_sqlite(conn, sql, params, count, rows, error, error_size)
                                      : db_exec_postgresql(conn, sql, params, count, rows, error, error_size);
}
