/*
 * Runs HTTP GETs with libcurl's multi interface but shows them to the caller as blocking calls.
 * Client::get checks the URL and headers, sets up one Transfer with its own easy and multi handle,
 * and pumps it until the final head is known. Response::read then pumps the same transfer again
 * whenever its buffer is empty, so the network moves only while a caller waits. The libcurl
 * callbacks fill the Transfer's header list and body buffer during those pumps. Copies of a client
 * hold one Shared, whose share handle and locks must outlive the transfers using them. The free
 * functions at the end parse headers and classify statuses and addresses.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <mutex>

namespace kolvane::http {
namespace {

// Body bytes held for the reader before the transfer is paused.
constexpr std::size_t kBufferLimit = 256 * 1024;
// Longest single wait inside libcurl, so time-outs are checked often enough.
constexpr std::chrono::milliseconds kPollSlice{250};

using Clock = std::chrono::steady_clock;

// Several threads may create their first client at once; call_once lets one of them initialise
// libcurl while the others wait for it to finish.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The explicit length 3 keeps the NUL in the search set; a plain literal would end before it. A CR
// or LF inside a name or value would otherwise start a new header line in the request.
bool is_safe_header_part(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

// Cookies (and the DNS cache) are shared by every transfer of a client and its copies.
struct Client::Shared {
  ClientOptions options;
  CURLSH* share = nullptr;
  // One mutex per kind of shared data, indexed by libcurl's own lock number, so a DNS lookup in
  // one thread does not wait for cookie access in another.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    // Transfers own a reference to Shared, so no easy handle is still attached here. The mutexes
    // are members and are destroyed after this body, which leaves them usable if cleanup takes a
    // lock.
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
};

// State of one request, allocated on the heap because libcurl keeps raw pointers to it and to its
// error buffer. Moving a Response moves just the owning pointer, so those addresses stay valid.
struct Response::Transfer {
  std::shared_ptr<Client::Shared> shared;  // outlives the easy handle, which uses its share
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* request_headers = nullptr;
  std::array<char, CURL_ERROR_SIZE> error_text{};

  Headers headers;
  bool head_done = false;  // the final response's first body byte or its end has arrived
  bool done = false;
  CURLcode result = CURLE_OK;
  bool paused = false;
  std::string buffer;
  // Bytes before this position have been read already; the unread ones run from here to the end of
  // `buffer`.
  std::size_t buffer_pos = 0;

  // The order matters: the easy handle leaves the multi handle before either is freed, and the
  // header list goes last because libcurl uses it without copying. The null checks cover a get()
  // that gave up halfway through its setup. `shared` is released after this body has run.
  ~Transfer() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (request_headers) curl_slist_free_all(request_headers);
  }

  std::size_t buffered() const { return buffer.size() - buffer_pos; }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    const std::size_t length = size * count;
    read_header_line(static_cast<Transfer*>(user)->headers, std::string_view(data, length));
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    // A header line cannot tell whether another response will follow, as after a redirect or an
    // interim 1xx. Body bytes of followed redirects are not delivered, so the first one seen here
    // belongs to the final response.
    self->head_done = true;
    // The limit is tested before appending, so the buffer may end up over it by one delivery: with
    // 262143 bytes held, the next piece is still taken whole, and the one after it pauses the
    // transfer.
    if (self->buffered() >= kBufferLimit) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and hands them over again
    }
    // read() pumps only after consuming everything, so the first delivery of a pump finds the
    // buffer drained and reuses its storage instead of growing behind a consumed prefix.
    if (self->buffer_pos > 0 && self->buffer_pos == self->buffer.size()) {
      self->buffer.clear();
      self->buffer_pos = 0;
    }
    self->buffer.append(data, size * count);
    return size * count;
  }

  // Runs after name resolution with the very address the socket will be used for, so a
  // public-looking host name that resolves to a refused address is caught here. CURL_SOCKET_BAD
  // makes that connection attempt fail.
  static curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<Transfer*>(user);
    const auto& allow = self->shared->options.allow_address;
    if (allow && !allow(address->addr)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
  }

  std::string error_message(CURLcode code) const {
    // The buffer starts zeroed, so a first byte other than NUL means libcurl wrote a specific
    // message; otherwise the generic text for the code is used.
    if (error_text[0] != '\0') return error_text.data();
    return curl_easy_strerror(code);
  }

  // Runs the transfer until `ready()` holds or it ends; an error text when the wait times out or
  // the multi interface itself fails.
  template <class Ready>
  std::optional<std::string> pump(Ready ready) {
    const auto timeout = shared->options.timeout;
    // The deadline is set anew on each call, so a long body may take far longer than `timeout` in
    // total as long as no single wait exceeds it.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      int running = 0;
      if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
        return std::string(curl_multi_strerror(code));
      }
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
          done = true;
          // A response without a body never reaches on_body, so the end of the transfer must also
          // release a get() waiting for the head.
          head_done = true;
          result = message->data.result;
        }
      }
      // Tested before `ready()`, so a cancelled request fails even when data has just arrived.
      if (shared->options.cancel && shared->options.cancel->load()) return "Operation cancelled";
      // Returning nullopt means the wait is over, not that the transfer succeeded; callers must
      // look at `done` and `result`.
      if (ready() || done) return std::nullopt;
      const auto now = Clock::now();
      if (now >= deadline) {
        return "Operation timed out after " + std::to_string(timeout.count()) + " milliseconds";
      }
      const auto wait = std::min<Clock::duration>(deadline - now, kPollSlice);
      const int wait_ms =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
      // Under a millisecond left is truncated to 0, which would make this loop spin; the minimum
      // of 1 prevents that. Otherwise the poll returns on socket activity or after at most 250 ms,
      // which bounds how late a cancellation is noticed.
      if (const CURLMcode code = curl_multi_poll(multi, nullptr, 0, std::max(wait_ms, 1), nullptr);
          code != CURLM_OK) {
        return std::string(curl_multi_strerror(code));
      }
    }
  }
};

Response::Response(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
// The special members are defined here because the header knows Transfer only as an incomplete
// type, which unique_ptr cannot delete.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const {
  long code = 0;
  curl_easy_getinfo(m_transfer->easy, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

const Headers& Response::headers() const { return m_transfer->headers; }

std::optional<std::string_view> Response::header(std::string_view name) const {
  return find_header(m_transfer->headers, name);
}

std::string Response::url() const {
  char* url = nullptr;
  curl_easy_getinfo(m_transfer->easy, CURLINFO_EFFECTIVE_URL, &url);
  // libcurl owns the string and frees it with the handle, so the caller gets a copy.
  return url ? url : "";
}

// Buffered bytes are handed out before any error. If a connection breaks after 10 KB, the caller
// first gets those 10 KB and then the failure on a later call. Once the transfer is done, further
// calls repeat the same end or error without touching the network.
Result<std::size_t> Response::read(std::span<char> buffer) {
  Transfer& t = *m_transfer;
  // An empty buffer yields 0 as well, which a caller must not mistake for the end of the body.
  if (buffer.empty()) return std::size_t{0};
  if (t.buffered() == 0 && !t.done) {
    if (t.paused) {
      // Cleared before resuming, because on_body can run inside curl_easy_pause and set the flag
      // again; clearing it afterwards would lose that pause and the transfer would never be
      // resumed.
      t.paused = false;
      curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may deliver the held bytes right away
    }
    // The predicate may hold already when resuming delivered the held bytes; pump() still performs
    // once and then returns without waiting.
    if (auto error = t.pump([&] { return t.buffered() > 0; })) {
      return fail(*error);
    }
  }
  if (t.buffered() == 0) {
    if (t.result != CURLE_OK) return fail(t.error_message(t.result));
    return std::size_t{0};
  }
  const std::size_t n = std::min(buffer.size(), t.buffered());
  std::memcpy(buffer.data(), t.buffer.data() + t.buffer_pos, n);
  t.buffer_pos += n;
  return n;
}

// Each read asks for no more than the limit leaves: with a limit of 40000 and a full first chunk
// of 32768, the next asks for 7232. Reaching the limit is not reported, so a cut body looks like a
// complete one. On an error the bytes gathered so far are dropped.
Result<std::string> Response::read_all(std::size_t limit) {
  std::string body;
  std::array<char, 32768> chunk;
  while (body.size() < limit) {
    const std::size_t want = std::min(chunk.size(), limit - body.size());
    auto n = read(std::span(chunk.data(), want));
    if (!n) return fail(n.error());
    if (n.value() == 0) break;
    body.append(chunk.data(), n.value());
  }
  return body;
}

Client::Client(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

const ClientOptions& Client::options() const { return m_shared->options; }

Result<Client> Client::create(ClientOptions options) {
  global_init();
  auto shared = std::make_shared<Shared>();
  shared->options = std::move(options);
  shared->share = curl_share_init();
  if (!shared->share) return fail("Could not create the HTTP client");
  // The lock callbacks are installed before any data is shared, since transfers in different
  // threads will use this handle concurrently.
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  // A raw pointer is enough: Shared lives on the heap at a fixed address and owns the share
  // handle, and a shared_ptr to itself would keep it alive forever.
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (shared->options.cookies) {
    curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  return Result<Client>(Client(std::move(shared)));
}

// Returns once the final response's head is known, with the body still to be pulled. Any early
// return destroys the Transfer, which frees whatever was set up by then.
Result<Response> Client::get(const std::string& url, const Headers& headers) const {
  const ClientOptions& options = m_shared->options;
  // libcurl would guess a scheme for "host/path"; only absolute http(s) addresses are requests.
  const auto has_prefix = [&](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           equals_ignoring_case(url.substr(0, prefix.size()), prefix);
  };
  if (!has_prefix("http://") && !has_prefix("https://")) {
    return fail("Not an absolute http(s) URL: " + url);
  }
  auto t = std::make_unique<Response::Transfer>();
  // Set before anything can fail or run, because pump() and on_open_socket read their options
  // through it.
  t->shared = m_shared;
  t->multi = curl_multi_init();
  t->easy = curl_easy_init();
  if (!t->multi || !t->easy) return fail("Could not start the HTTP request");

  for (const auto& [name, value] : headers) {
    // A colon in the name would move the boundary between name and value, so "A:b" with value "c"
    // would go out as header "A".
    if (name.empty() || !is_safe_header_part(name) || name.find(':') != std::string::npos ||
        !is_safe_header_part(value)) {
      return fail("Invalid request header: " + name);
    }
    // "Name;" is libcurl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // The append copies the line. On failure it returns null and leaves the old list intact, so
    // the result is checked before replacing the pointer, which the Transfer still has to free.
    curl_slist* next = curl_slist_append(t->request_headers, line.c_str());
    if (!next) return fail("Could not start the HTTP request");
    t->request_headers = next;
  }

  CURL* easy = t->easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for time-outs, which would affect the whole process when
  // several threads make requests.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error_text.data());
  curl_easy_setopt(easy, CURLOPT_SHARE, m_shared->share);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirect targets are limited separately from the first URL, so a server cannot send the client
  // on to another scheme such as file or ftp.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // Unlike the deadline in pump(), this clock is libcurl's and runs across redirects and between
  // reads. When it expires the transfer ends with an error in `result`.
  if (options.total_timeout) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
  }
  if (options.max_redirects > 0) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
  }
  if (options.cookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  if (!options.user_agent.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  }
  if (options.accept_encoding) {
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, options.accept_encoding->c_str());
  }
  if (options.allow_address) {
    // Through a proxy, the socket callback would be shown the proxy's address instead of the
    // destination's, and the filter would judge the wrong host.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Response::Transfer::on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, t.get());
  }
  // The list is not copied, so it must stay alive as long as the easy handle; ~Transfer keeps to
  // that order.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->request_headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Response::Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Response::Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());

  if (curl_multi_add_handle(t->multi, easy) != CURLM_OK) {
    return fail("Could not start the HTTP request");
  }
  Response::Transfer& transfer = *t;
  if (auto error = transfer.pump([&] { return transfer.head_done; })) {
    return fail(*error);
  }
  // A transfer that ended before any body byte may have failed before an answer arrived.
  if (transfer.done && transfer.result != CURLE_OK && transfer.buffered() == 0) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // Code 0 means no response arrived at all. With a status present the Response is still
    // returned, and read() reports the error; this is also how a redirect whose target failed can
    // come back as a 3xx answer. Too many redirects is always a failure, although a status exists
    // then.
    if (code == 0 || transfer.result == CURLE_TOO_MANY_REDIRECTS) {
      return fail(transfer.error_message(transfer.result));
    }
  }
  return Result<Response>(Response(std::move(t)));
}

// Called for each line in arrival order; the order of the tests matters, since a folded line may
// contain a colon and must not become a header of its own.
void read_header_line(Headers& headers, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // Without this, headers of a redirect would mix with those of the final answer, and
    // find_header would return the earlier one.
    headers.clear();  // a new response: a redirect or an interim 1xx came before
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!headers.empty()) {  // obsolete line folding
      // The continuation is joined with one space: "X: a" followed by an indented "b" gives the
      // value "a b". Without a header to continue, the line is dropped.
      headers.back().second += ' ';
      headers.back().second += trim_blanks(line);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                         std::string(trim_blanks(line.substr(colon + 1))));
  }
}

std::string visible_or_empty(std::string_view value) {
  return is_visible_text(value) ? std::string(value) : std::string();
}

const char* reason_phrase(int status) {
  struct Phrase {
    int status;
    const char* text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const Phrase& phrase : kPhrases) {
    if (phrase.status == status) return phrase.text;
  }
  // Codes missing from the table, such as 299, end here, so callers must handle null;
  // status_with_reason turns that one into "299 <unknown status code>".
  return nullptr;
}

std::string status_with_reason(int status) {
  const char* reason = reason_phrase(status);
  return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // ASCII letters only, whatever the process locale: protocol words are ASCII.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // Ranges of different length compare unequal, so a prefix does not match a longer name.
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The result points into `text` and is valid only as long as the characters behind it.
std::string_view trim_blanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The returned view points into the header list, so it must not outlive the list or a change to
// it. An empty value is still a match, unlike nullopt.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

// An empty value passes. A single byte above 0x7E rejects the whole value, so UTF-8 text such as
// "é" (0xC3 0xA9) does not count as visible.
bool is_visible_text(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

// Decides by excluding known ranges; address families other than IPv4 and IPv6 are refused.
bool is_public_address(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    // The address arrives in network byte order; the shifts below need the first octet in the
    // highest bits.
    const std::uint32_t a = ntohl(in.sin_addr.s_addr);
    const auto in_net = [a](std::uint32_t net, int bits) {
      return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return !(in_net(0x00000000, 8) ||   // "this" network
             in_net(0x0A000000, 8) ||   // private
             in_net(0x64400000, 10) ||  // carrier-grade NAT
             in_net(0x7F000000, 8) ||   // loopback
             in_net(0xA9FE0000, 16) ||  // link-local
             in_net(0xAC100000, 12) ||  // private
             in_net(0xC0000000, 24) ||  // protocol assignments
             in_net(0xC0A80000, 16) ||  // private
             in_net(0xC6120000, 15) ||  // benchmarking
             in_net(0xE0000000, 4) ||   // multicast
             in_net(0xF0000000, 4));    // reserved and broadcast
  }
  if (address.sa_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    const std::uint8_t* b = in6.sin6_addr.s6_addr;
    // Forms that carry an IPv4 address reach that address: judge it instead.
    const auto embedded_v4 = [](const std::uint8_t* bytes) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr.s_addr, bytes, 4);
      return is_public_address(reinterpret_cast<const sockaddr&>(v4));
    };
    const auto starts_with = [b](std::initializer_list<std::uint8_t> prefix) {
      return std::equal(prefix.begin(), prefix.end(), b);
    };
    // Tested before the embedded forms, because "::" and "::1" also begin with the zero bytes of
    // an IPv4-compatible address.
    if (IN6_IS_ADDR_UNSPECIFIED(&in6.sin6_addr) || IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) {
      return false;
    }
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) || IN6_IS_ADDR_V4COMPAT(&in6.sin6_addr)) {
      return embedded_v4(b + 12);
    }
    if (starts_with({0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) {
      return embedded_v4(b + 12);  // NAT64 well-known prefix
    }
    if (starts_with({0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01})) return false;  // local NAT64
    if (starts_with({0x20, 0x02})) return embedded_v4(b + 2);             // 6to4
    if (starts_with({0x20, 0x01, 0x00, 0x00})) return false;              // Teredo
    if (starts_with({0x20, 0x01, 0x0D, 0xB8})) return false;              // documentation
    // The mask ignores the lowest bit, so both FC and FD match.
    if ((b[0] & 0xFE) == 0xFC) return false;                              // unique local
    // Only the top two bits of the second byte count: FE80 to FEBF match here, and FEC0 to FEFF on
    // the next line.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;              // link-local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;              // site-local
    if (b[0] == 0xFF) return false;                                       // multicast
    return true;
  }
  return false;
}

}  // namespace kolvane::http
