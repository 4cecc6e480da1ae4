// PostgreSQL through libpq: parameters sent as text (blobs in binary),
// results read as text, bytea decoded from its hex form. Every wait is
// bounded: the connection by connect_timeout, each statement by
// statement_timeout, and a lost connection by TCP keepalives.
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/run_submission.h"
#include "server/hall/hall_db.h"

namespace {

// Null after a failed reconnect, so users of the handle must allow for that; PQfinish does.
PGconn* handle(DbConn* conn) { return static_cast<PGconn*>(conn->handle); }

// Both times are in milliseconds. The lock timeout is the shorter, so a statement stuck behind a
// lock fails with the lock's own error first. The settings belong to the session and must be made
// again on every new connection.
constexpr const char* session_setup = "SET statement_timeout = 15000; SET lock_timeout = 10000";

bool set_up(PGconn* pg, char* error, std::size_t error_size) {
  // PQexec stops at the first statement that fails and returns the last result, so one status
  // check covers both settings.
  PGresult* result = PQexec(pg, session_setup);
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  if (!ok) std::snprintf(error, error_size, "PostgreSQL: %s", PQerrorMessage(pg));
  PQclear(result);
  return ok;
}

PGconn* connect(const char* url, char* error, std::size_t error_size) {
  // `dbname` must stay first: it is expanded as a connection URL, and keywords after it override
  // the same ones in the URL. With these keepalives a silent peer is given up after about 10 + 3 *
  // 5 = 25 seconds.
  const char* keys[] = {"dbname", "connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                        "application_name", nullptr};
  const char* values[] = {url, "5", "10", "5", "3", "grelmont-hall", nullptr};
  PGconn* pg = PQconnectdbParams(keys, values, 1);
  if (pg == nullptr || PQstatus(pg) != CONNECTION_OK) {
    // The URL may hold a password: name only the reason.
    std::snprintf(error, error_size, "cannot connect to PostgreSQL: %s", pg ? PQerrorMessage(pg) : "out of memory");
    // A failed attempt still leaves an object to free, and its message must be copied before that.
    // PQfinish accepts null.
    PQfinish(pg);
    return nullptr;
  }
  if (!set_up(pg, error, error_size)) {
    PQfinish(pg);
    return nullptr;
  }
  return pg;
}

}  // namespace

DbConn* db_open_postgresql(const char* url, char* error, std::size_t error_size) {
  PGconn* pg = connect(url, error, error_size);
  // The URL is kept in the DbConn because db_reconnect_postgresql needs it again.
  return pg != nullptr ? new DbConn{DbKind::postgresql, pg, url} : nullptr;
}

// The old connection is closed first, and an open transaction ends with it. If the new one fails
// the handle stays null, and db_exec_postgresql answers `lost` until a later reconnect succeeds.
bool db_reconnect_postgresql(DbConn* conn, char* error, std::size_t error_size) {
  PQfinish(handle(conn));
  conn->handle = connect(conn->url.c_str(), error, error_size);
  return conn->handle != nullptr;
}

DbStatus db_exec_postgresql(DbConn* conn, const char* sql, const DbParam* params, std::size_t count,
                            DbRows* rows, char* error, std::size_t error_size) {
  PGconn* pg = handle(conn);
  if (pg == nullptr || PQstatus(pg) != CONNECTION_OK) {
    std::snprintf(error, error_size, "PostgreSQL: the connection is lost");
    return DbStatus::lost;
  }
  constexpr std::size_t room = 16;
  // Checked before the loop because the arrays below have a fixed size.
  if (count > room) {
    std::snprintf(error, error_size, "SQL: too many parameters");
    return DbStatus::failed;
  }
  // Owns the text that `values` points to, so it must live until PQexecParams returns.
  std::string numbers[room];
  const char* values[room];
  int lengths[room];
  int formats[room];
  for (std::size_t i = 0; i < count; ++i) {
    const DbParam& p = params[i];
    if (p.kind == DbParam::integer) {
      numbers[i] = std::to_string(p.number);
      values[i] = numbers[i].c_str();
      lengths[i] = 0;
      formats[i] = 0;
    } else if (p.kind == DbParam::text) {
      numbers[i].assign(p.data, p.size);  // libpq reads text parameters up to a zero byte
      values[i] = numbers[i].c_str();
      lengths[i] = 0;
      formats[i] = 0;
    } else {
      // libpq sends a null pointer as SQL NULL, so an empty blob needs a pointer that is not null.
      values[i] = p.size == 0 ? "" : p.data;
      lengths[i] = static_cast<int>(p.size);
      formats[i] = 1;
    }
  }
  // The server infers the parameter types. The last 0 asks for text results, which is why bytea
  // arrives in hex below.
  PGresult* result = PQexecParams(pg, sql, static_cast<int>(count), nullptr, values, lengths, formats, 0);
  const ExecStatusType status = PQresultStatus(result);
  DbStatus outcome = DbStatus::ok;
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
    if (rows != nullptr) {
      rows->columns = static_cast<std::size_t>(PQnfields(result));
      // Cells are stored row by row: column c of row r is at r * columns + c.
      rows->cells.clear();
      const int n = PQntuples(result);
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < PQnfields(result); ++c) {
          const char* value = PQgetvalue(result, r, c);
          const int length = PQgetlength(result, r, c);
          // Two hex digits make a byte: \x4869 has length 6 and gives (6 - 2) / 2 = 2 bytes. The
          // column's type is tested too, so ordinary text that begins with \x stays as it is.
          if (PQftype(result, c) == 17 && length >= 2 && value[0] == '\\' && value[1] == 'x') {
            std::string bytes(static_cast<std::size_t>(length - 2) / 2, '\0');
            from_hex(value + 2, static_cast<std::size_t>(length - 2), reinterpret_cast<uint8_t*>(bytes.data()),
                     bytes.size());
            rows->cells.push_back(std::move(bytes));
          } else {
            // A NULL arrives with length 0 and cannot be told from an empty text here.
            rows->cells.emplace_back(value, static_cast<std::size_t>(length));
          }
        }
      }
    }
  } else {
    // Null when the error arose in libpq and not in the server, hence the null tests and the look
    // at the connection itself.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (PQstatus(pg) != CONNECTION_OK || (state != nullptr && (state[0] == '0' && state[1] == '8')) ||
        (state != nullptr && std::strncmp(state, "57P", 3) == 0)) {
      outcome = DbStatus::lost;
    } else if (state != nullptr && std::strcmp(state, "23505") == 0) {
      outcome = DbStatus::conflict;
    } else if (state != nullptr && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0)) {
      outcome = DbStatus::lost;  // serialisation failure or deadlock: the transaction is retried
    } else {
      outcome = DbStatus::failed;
    }
    std::snprintf(error, error_size, "PostgreSQL: %s", PQresultErrorMessage(result));
  }
  PQclear(result);
  return outcome;
}

// Frees only the libpq connection, not the DbConn around it.
void db_close_postgresql(DbConn* conn) { PQfinish(handle(conn)); }
