/*
 * Turns a RendezvousMessage into the bytes of one datagram and back. write_rendezvous and
 * parse_rendezvous go through the same fields in the same order, one case per message type, so a
 * field added or moved in one must change in the other too. The type byte decides which union
 * member is used, and whether the datagram is a request, filled up to request_size, or an answer,
 * which ends with its last field.
 */
#include "common/rendezvous_protocol.h"

#include <cstring>

namespace {

constexpr uint8_t magic[4] = {'G', 'M', 'R', 'V'};
constexpr std::size_t header = 5;

// Appends at `size` without a bounds check, so the fields of every message must fit the buffer.
// The longest, an exchange with a full blob, takes 1072 of the 1200 bytes. Wider numbers are built
// from narrower ones, low half first: 7734 (0x1E36) goes out as 0x36, 0x1E.
struct Writer {
  uint8_t* at;
  std::size_t size;
  void u8(uint8_t v) { at[size++] = v; }
  void u16(uint16_t v) { u8(static_cast<uint8_t>(v)), u8(static_cast<uint8_t>(v >> 8)); }
  void u32(uint32_t v) { u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16)); }
  void u64(uint64_t v) { u32(static_cast<uint32_t>(v)), u32(static_cast<uint32_t>(v >> 32)); }
  void bytes(const uint8_t* p, std::size_t n) { std::memcpy(at + size, p, n), size += n; }
  void text(const char* t) {
    // Longer text is cut to 95 characters, the most that Reader::text accepts, since it needs one
    // byte of its array for the terminator.
    const std::size_t n = strnlen(t, max_turn_text - 1);
    u8(static_cast<uint8_t>(n));
    bytes(reinterpret_cast<const uint8_t*>(t), n);
  }
};

// Reads fields in turn and remembers failure: once `ok` is false, has() refuses even reads that
// would fit, numbers come back as 0 and byte arrays stay untouched. The parser can therefore read
// a whole message and test `ok` once at the end.
struct Reader {
  const uint8_t* at;
  std::size_t size;
  std::size_t read;
  bool ok;
  bool has(std::size_t n) {
    // `read` never passes `size`, so the subtraction cannot wrap, whereas read + n could for a
    // huge n.
    if (size - read < n) ok = false;
    return ok;
  }
  uint8_t u8() { return has(1) ? at[read++] : 0; }
  uint16_t u16() {
    // The low byte is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | uint32_t{u16()} << 16;
  }
  uint64_t u64() {
    const uint64_t lo = u32();
    return lo | uint64_t{u32()} << 32;
  }
  void bytes(uint8_t* p, std::size_t n) {
    if (has(n)) std::memcpy(p, at + read, n), read += n;
  }
  void text(char (&t)[max_turn_text]) {
    const std::size_t n = u8();
    // The length byte can say up to 255. Clearing `ok` makes the has() below fail, so the copy
    // never overruns the array.
    if (n >= max_turn_text) ok = false;
    if (!has(n)) return;
    std::memcpy(t, at + read, n);
    t[n] = '\0';
    read += n;
    for (std::size_t i = 0; i < n; ++i)
      if (t[i] < 0x21 || t[i] > 0x7E) ok = false;  // printable, no spaces
  }
  // Padding is zeros to the end.
  void zeros() {
    for (; read < size; ++read)
      if (at[read] != 0) ok = false;
  }
};

// Holds for unknown types below 0x80 as well; the parser's default case turns those down.
bool is_request(RendezvousType t) { return static_cast<uint8_t>(t) < 0x80; }

}  // namespace

std::size_t write_rendezvous(const RendezvousMessage& m, uint8_t (&out)[request_size]) {
  Writer w{out, 0};
  w.bytes(magic, sizeof magic);
  w.u8(static_cast<uint8_t>(m.type));
  w.bytes(m.nonce, request_nonce_size);
  switch (m.type) {
    case RendezvousType::create:
      w.u16(m.create.version);
      w.u8(m.create.quick ? 1 : 0);
      w.bytes(m.create.cookie, address_cookie_size);
      break;
    case RendezvousType::join:
      w.u16(m.join.version);
      w.u8(m.join.server_tag);
      w.u64(m.join.room);
      w.bytes(m.join.cookie, address_cookie_size);
      break;
    case RendezvousType::exchange:
    case RendezvousType::leave:
    case RendezvousType::reopen: {
      w.u8(m.member.server_tag);
      w.u64(m.member.room);
      w.bytes(m.member.token, member_token_size);
      if (m.type == RendezvousType::leave) break;
      // A blob size above the limit is sent as an empty blob, which keeps the copy inside both
      // buffers.
      const uint16_t n = m.member.blob_size <= max_blob_size ? m.member.blob_size : 0;
      w.u16(n);
      w.bytes(m.member.blob, n);
      break;
    }
    case RendezvousType::room:
      w.u8(m.room.server_tag);
      w.u64(m.room.room);
      w.bytes(m.room.token, member_token_size);
      w.u8(m.room.host ? 1 : 0);
      w.u32(m.room.seen_address);
      w.u16(m.room.seen_port);
      w.text(m.room.turn_host);
      w.u16(m.room.turn_port);
      w.text(m.room.turn_user);
      w.text(m.room.turn_password);
      break;
    case RendezvousType::offer: {
      const uint16_t n = m.offer.blob_size <= max_blob_size ? m.offer.blob_size : 0;
      w.u16(n);
      w.bytes(m.offer.blob, n);
      break;
    }
    case RendezvousType::error:
      w.u8(static_cast<uint8_t>(m.error.reason));
      w.u16(m.error.server_version);
      w.u8(m.error.server_tag);
      break;
    case RendezvousType::cookie:
      w.bytes(m.cookie.cookie, address_cookie_size);
      break;
  }
  // Clears whatever the caller's buffer held after the last field. A leave has 46 bytes of fields,
  // so 1154 zeros follow; the parser refuses a request with anything else there.
  if (is_request(m.type)) {
    std::memset(out + w.size, 0, request_size - w.size);
    w.size = request_size;
  }
  return w.size;
}

// On false, `m` may already be partly filled and must not be used.
bool parse_rendezvous(const uint8_t* data, std::size_t size, RendezvousMessage& m) {
  if (size < header || size > request_size || std::memcmp(data, magic, sizeof magic) != 0) return false;
  Reader r{data, size, header, true};
  m.type = static_cast<RendezvousType>(data[4]);
  if (is_request(m.type) && size != request_size) return false;
  r.bytes(m.nonce, request_nonce_size);
  switch (m.type) {
    case RendezvousType::create: {
      m.create.version = r.u16();
      const uint8_t quick = r.u8();
      m.create.quick = quick == 1;
      // Only 0 and 1 are accepted for a flag, so each value has a single encoding.
      if (quick > 1) return false;
      r.bytes(m.create.cookie, address_cookie_size);
      break;
    }
    case RendezvousType::join:
      m.join.version = r.u16();
      m.join.server_tag = r.u8();
      m.join.room = r.u64();
      r.bytes(m.join.cookie, address_cookie_size);
      break;
    case RendezvousType::exchange:
    case RendezvousType::leave:
    case RendezvousType::reopen:
      m.member.server_tag = r.u8();
      m.member.room = r.u64();
      r.bytes(m.member.token, member_token_size);
      m.member.blob_size = 0;
      if (m.type == RendezvousType::leave) break;
      m.member.blob_size = r.u16();
      // Must come before the copy: the datagram may hold more bytes than the blob array does.
      if (m.member.blob_size > max_blob_size) return false;
      r.bytes(m.member.blob, m.member.blob_size);
      break;
    case RendezvousType::room: {
      m.room.server_tag = r.u8();
      m.room.room = r.u64();
      r.bytes(m.room.token, member_token_size);
      const uint8_t host = r.u8();
      if (host > 1) return false;
      m.room.host = host == 1;
      m.room.seen_address = r.u32();
      m.room.seen_port = r.u16();
      r.text(m.room.turn_host);
      m.room.turn_port = r.u16();
      r.text(m.room.turn_user);
      r.text(m.room.turn_password);
      break;
    }
    case RendezvousType::offer:
      m.offer.blob_size = r.u16();
      if (m.offer.blob_size > max_blob_size) return false;
      r.bytes(m.offer.blob, m.offer.blob_size);
      break;
    case RendezvousType::error: {
      const uint8_t reason = r.u8();
      // Keeps the cast below within the named values of RendezvousError; a new reason must raise
      // this bound.
      if (reason < 1 || reason > 6) return false;
      m.error.reason = static_cast<RendezvousError>(reason);
      m.error.server_version = r.u16();
      m.error.server_tag = r.u8();
      break;
    }
    case RendezvousType::cookie:
      r.bytes(m.cookie.cookie, address_cookie_size);
      break;
    default:
      return false;
  }
  if (is_request(m.type)) r.zeros();
  // zeros() has already run a request to its end, so the length test matters for answers: bytes
  // left after the last field make the message invalid.
  return r.ok && (is_request(m.type) || r.read == size);
}

const char* rendezvous_error_text(RendezvousError reason) {
  switch (reason) {
    case RendezvousError::unknown_room:
      return "the server knows no room with this code: it has expired or ended; ask your friend for a new code";
    case RendezvousError::full:
      return "this room already has two players; ask your friend for a new code";
    case RendezvousError::version:
      return "the host runs another version of grelmont; both players need the same version";
    case RendezvousError::wrong_server:
      return "this code was made by another server; use the server your friend uses (--server)";
    case RendezvousError::busy:
      return "the server has no room for more rooms just now; try again in a minute";
    case RendezvousError::slow_down:
      return "the server asks this address to slow down; try again in a few seconds";
  }
  // Reached only by a value outside the enum, as each named reason returns above.
  return "the server refused";
}
