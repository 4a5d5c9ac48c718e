#include "kit/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "kit/TlsPeerVerifier.h"

namespace orv::kit::http {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool isTokenChar(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isValidHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), isTokenChar);
}

bool isValidHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isValidProxyHost(std::string_view host) {
  if (host.empty()) return false;
  return std::none_of(host.begin(), host.end(), [](char c) {
    return c == '/' || c == '@' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
           c == '\0' || c == '[' || c == ']';
  });
}

}  // namespace

// --- methods, headers, errors -------------------------------------------------------------------

std::string_view toString(HttpMethod method) {
  switch (method) {
    case HttpMethod::get:
      return "GET";
    case HttpMethod::head:
      return "HEAD";
    case HttpMethod::post:
      return "POST";
    case HttpMethod::put:
      return "PUT";
    case HttpMethod::patch:
      return "PATCH";
    case HttpMethod::del:
      return "DELETE";
  }
  return "GET";
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

HttpHeaders::HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> fields)
    : fields_(fields) {}

void HttpHeaders::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string name, std::string value) {
  std::erase_if(fields_, [&](const auto& field) { return equalsIgnoringCase(field.first, name); });
  add(std::move(name), std::move(value));
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  for (const auto& [fieldName, value] : fields_) {
    if (equalsIgnoringCase(fieldName, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> HttpHeaders::getAll(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [fieldName, value] : fields_) {
    if (equalsIgnoringCase(fieldName, name)) values.push_back(value);
  }
  return values;
}

std::string_view toString(HttpErrorCode code) {
  switch (code) {
    case HttpErrorCode::timeout:
      return "timeout";
    case HttpErrorCode::cancelled:
      return "cancelled";
    case HttpErrorCode::connectFailed:
      return "connectFailed";
    case HttpErrorCode::proxyFailed:
      return "proxyFailed";
    case HttpErrorCode::proxyAuthenticationRefused:
      return "proxyAuthenticationRefused";
    case HttpErrorCode::tlsFailed:
      return "tlsFailed";
    case HttpErrorCode::pinMismatch:
      return "pinMismatch";
    case HttpErrorCode::bodyTooLarge:
      return "bodyTooLarge";
    case HttpErrorCode::badUrl:
      return "badUrl";
    case HttpErrorCode::badRequest:
      return "badRequest";
    case HttpErrorCode::transferFailed:
      return "transferFailed";
  }
  return "transferFailed";
}

HttpError::HttpError(HttpErrorCode code, std::string detail)
    : Error(std::string(toString(code)), std::move(detail)), kind_(code) {}

// --- cancellation ---------------------------------------------------------------------------------

struct HttpCancellation::State {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::vector<CURLM*> waiting;  // multi handles of running transfers, woken on cancel()
};

HttpCancellation::HttpCancellation() : state_(std::make_shared<State>()) {}

void HttpCancellation::cancel() const {
  std::lock_guard lock(state_->mutex);
  state_->cancelled.store(true);
  for (CURLM* multi : state_->waiting) curl_multi_wakeup(multi);
}

bool HttpCancellation::isCancelled() const { return state_->cancelled.load(); }

// --- the transfer ---------------------------------------------------------------------------------

namespace {

struct Transfer {
  const HttpRequest* request = nullptr;
  HttpCancellation::State* cancellation = nullptr;
  HttpResponse response;
  std::vector<std::pair<std::string, std::string>> headerFields;
  std::size_t headerBytes = 0;
  bool tooLarge = false;
  std::string tooLargeWhat;
  // The stall limit: the time of the last byte that came or went, and the counts seen then.
  std::optional<std::chrono::steady_clock::duration> stallLimit;
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t lastBytes = 0;
  bool stalled = false;
};

extern "C" std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  std::string& body = transfer->response.body;
  if (bytes > transfer->request->maxResponseBodyBytes - body.size()) {
    transfer->tooLarge = true;
    transfer->tooLargeWhat =
        "the answer's body exceeds " + std::to_string(transfer->request->maxResponseBodyBytes) + " bytes";
    return 0;  // curl stops with CURLE_WRITE_ERROR
  }
  try {
    body.append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

extern "C" std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  try {
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
      // A new answer begins (after a 1xx): only the final answer's fields are kept.
      transfer->headerFields.clear();
      transfer->headerBytes = 0;
    }
    transfer->headerBytes += bytes;
    if (transfer->headerBytes > transfer->request->maxResponseHeaderBytes) {
      transfer->tooLarge = true;
      transfer->tooLargeWhat = "the answer's header exceeds " +
                               std::to_string(transfer->request->maxResponseHeaderBytes) + " bytes";
      return 0;
    }
    if (line.starts_with("HTTP/")) return bytes;
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // An obsolete folded continuation of the previous field.
      auto& fields = transfer->headerFields;
      if (!fields.empty()) {
        fields.back().second += ' ';
        fields.back().second += trim(line);
      }
      return bytes;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;  // the blank line that ends the block
    transfer->headerFields.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  } catch (...) {
    return 0;
  }
  return bytes;
}

extern "C" int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->cancellation->cancelled.load()) return 1;
  if (transfer->stallLimit) {
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t bytes = downloaded + uploaded;
    if (bytes != transfer->lastBytes) {
      transfer->lastBytes = bytes;
      transfer->lastActivity = now;
    } else if (now - transfer->lastActivity > *transfer->stallLimit) {
      transfer->stalled = true;
      return 1;
    }
  }
  return 0;
}

extern "C" CURLcode onSslContext(CURL*, void* sslContext, void* user) {
  try {
    static_cast<tls::PeerVerifier*>(user)->installOn(static_cast<ssl_ctx_st*>(sslContext));
    return CURLE_OK;
  } catch (...) {
    return CURLE_SSL_CONNECT_ERROR;
  }
}

// Every handle of one perform(), released in the right order whatever happens.
struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  bool added = false;

  ~Handles() {
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

// Registers a multi handle with a cancellation token so that cancel() can wake its wait.
struct Registration {
  HttpCancellation::State* state;
  CURLM* multi;
  Registration(HttpCancellation::State* s, CURLM* m) : state(s), multi(m) {
    std::lock_guard lock(state->mutex);
    state->waiting.push_back(multi);
  }
  ~Registration() {
    std::lock_guard lock(state->mutex);
    std::erase(state->waiting, multi);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
};

class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <class T>
  void set(CURLoption option, T value, const char* what) {
    CURLcode rc = curl_easy_setopt(easy_, option, value);
    if (rc != CURLE_OK) {
      throw HttpError(HttpErrorCode::transferFailed,
                      std::string("libcurl refused option ") + what + ": " + curl_easy_strerror(rc));
    }
  }

 private:
  CURL* easy_;
};

void checkUrl(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) throw HttpError(HttpErrorCode::transferFailed, "out of memory");
  CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  char* scheme = nullptr;
  bool schemeOk = false;
  if (rc == CURLUE_OK && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    std::string_view s(scheme);
    schemeOk = s == "http" || s == "https";
  }
  curl_free(scheme);
  curl_url_cleanup(parsed);
  if (rc != CURLUE_OK)
    throw HttpError(HttpErrorCode::badUrl, std::string("malformed URL: ") + curl_url_strerror(rc));
  if (!schemeOk) throw HttpError(HttpErrorCode::badUrl, "only http and https URLs are allowed");
}

curl_slist* buildHeaders(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      throw HttpError(HttpErrorCode::transferFailed, "out of memory");
    }
    list = next;
  };
  bool hasExpect = false;
  for (const auto& [name, value] : request.headers.fields()) {
    if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
      curl_slist_free_all(list);
      throw HttpError(HttpErrorCode::badRequest, "invalid header field");
    }
    if (equalsIgnoringCase(name, "Expect")) hasExpect = true;
    // curl sends "Name;" as a field with an empty value ("Name:" would remove the field).
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!hasExpect) append("Expect:");  // no "100-continue" round trip for request bodies
  return list;
}

bool isTlsFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

std::once_flag globalInitOnce;

}  // namespace

HttpClient::HttpClient() {
  std::call_once(globalInitOnce, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("curl_global_init failed");
  });
}

HttpResponse HttpClient::perform(const HttpRequest& request) const {
  return perform(request, HttpCancellation());
}

HttpResponse HttpClient::perform(const HttpRequest& request, const HttpCancellation& cancellation) const {
  checkUrl(request.url);
  if (request.proxy && !isValidProxyHost(request.proxy->host)) {
    throw HttpError(HttpErrorCode::badUrl, "invalid proxy host");
  }
  if (cancellation.isCancelled())
    throw HttpError(HttpErrorCode::cancelled, "cancelled before the request started");

  // The verifier must outlive the curl handles: their SSL contexts point at it.
  std::optional<tls::PeerVerifier> verifier;
  bool customCa = request.caPem.has_value() || request.caFile.has_value();
  if (request.pinnedLeafDer) verifier.emplace(request.pinnedLeafDer, customCa);

  Transfer transfer;
  transfer.request = &request;
  transfer.cancellation = cancellation.state_.get();
  char errorText[CURL_ERROR_SIZE] = {0};

  Handles handles;
  handles.easy = curl_easy_init();
  handles.multi = curl_multi_init();
  if (handles.easy == nullptr || handles.multi == nullptr)
    throw HttpError(HttpErrorCode::transferFailed, "out of memory");
  handles.headers = buildHeaders(request);

  Options o(handles.easy);
  o.set(CURLOPT_NOSIGNAL, 1L, "NOSIGNAL");
  o.set(CURLOPT_ERRORBUFFER, errorText, "ERRORBUFFER");
  o.set(CURLOPT_URL, request.url.c_str(), "URL");
  o.set(CURLOPT_PROTOCOLS_STR, "http,https", "PROTOCOLS_STR");
  o.set(CURLOPT_FOLLOWLOCATION, 0L, "FOLLOWLOCATION");
  o.set(CURLOPT_HTTPHEADER, handles.headers, "HTTPHEADER");
  o.set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())),
        "TIMEOUT_MS");
  o.set(CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::max<std::int64_t>(1, request.connectTimeout.count())), "CONNECTTIMEOUT_MS");
  int pollMilliseconds = 1000;
  if (request.stallTimeout) {
    // Checked by the progress callback; the wait below wakes often enough to see it in time.
    transfer.stallLimit = std::max<std::chrono::milliseconds>(*request.stallTimeout, std::chrono::milliseconds(1));
    pollMilliseconds = static_cast<int>(std::clamp<std::int64_t>(request.stallTimeout->count() / 8, 10, 1000));
  }

  // Method and body.
  bool sendBody = !request.body.empty() || request.method == HttpMethod::post ||
                  request.method == HttpMethod::put || request.method == HttpMethod::patch;
  if (sendBody) {
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()), "POSTFIELDSIZE_LARGE");
    o.set(CURLOPT_POSTFIELDS, request.body.data(), "POSTFIELDS");
    if (request.method != HttpMethod::post)
      o.set(CURLOPT_CUSTOMREQUEST, toString(request.method).data(), "CUSTOMREQUEST");
  } else if (request.method == HttpMethod::head) {
    o.set(CURLOPT_NOBODY, 1L, "NOBODY");
  } else if (request.method == HttpMethod::get) {
    o.set(CURLOPT_HTTPGET, 1L, "HTTPGET");
  } else {
    o.set(CURLOPT_CUSTOMREQUEST, toString(request.method).data(), "CUSTOMREQUEST");
  }

  // The answer, bounded.
  o.set(CURLOPT_WRITEFUNCTION, &onBody, "WRITEFUNCTION");
  o.set(CURLOPT_WRITEDATA, &transfer, "WRITEDATA");
  o.set(CURLOPT_HEADERFUNCTION, &onHeader, "HEADERFUNCTION");
  o.set(CURLOPT_HEADERDATA, &transfer, "HEADERDATA");
  o.set(CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::uint64_t>(request.maxResponseBodyBytes, INT64_MAX)),
        "MAXFILESIZE_LARGE");
  o.set(CURLOPT_NOPROGRESS, 0L, "NOPROGRESS");
  o.set(CURLOPT_XFERINFOFUNCTION, &onProgress, "XFERINFOFUNCTION");
  o.set(CURLOPT_XFERINFODATA, &transfer, "XFERINFODATA");

  // Proxy: always set, so that http_proxy and friends in the environment are never used.
  if (request.proxy) {
    const HttpProxy& proxy = *request.proxy;
    std::string host = proxy.host.find(':') != std::string::npos ? "[" + proxy.host + "]" : proxy.host;
    std::string scheme = proxy.kind == HttpProxy::Kind::socks5 ? "socks5h://" : "http://";
    std::string proxyUrl = scheme + host + ":" + std::to_string(proxy.port);
    o.set(CURLOPT_PROXY, proxyUrl.c_str(), "PROXY");
    if (proxy.kind == HttpProxy::Kind::httpConnect) {
      o.set(CURLOPT_HTTPPROXYTUNNEL, 1L, "HTTPPROXYTUNNEL");
      o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "SUPPRESS_CONNECT_HEADERS");
      o.set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC), "PROXYAUTH");
    } else {
      o.set(CURLOPT_SOCKS5_AUTH, static_cast<unsigned long>(CURLAUTH_BASIC), "SOCKS5_AUTH");
    }
    if (proxy.username) o.set(CURLOPT_PROXYUSERNAME, proxy.username->c_str(), "PROXYUSERNAME");
    if (proxy.password) o.set(CURLOPT_PROXYPASSWORD, proxy.password->c_str(), "PROXYPASSWORD");
  } else {
    o.set(CURLOPT_PROXY, "", "PROXY");
  }

  // TLS.
  o.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2), "SSLVERSION");
  o.set(CURLOPT_SSL_VERIFYPEER, 1L, "SSL_VERIFYPEER");
  o.set(CURLOPT_SSL_VERIFYHOST, (verifier && !customCa) ? 0L : 2L, "SSL_VERIFYHOST");
  // With a pin and no CA, the pinned certificate itself is curl's only trust anchor: the verify
  // callback decides by the exact DER anyway, and curl is spared loading the system's store (about
  // 50 ms per request).
  std::optional<std::string> trustedPem = request.caPem;
  if (verifier && !customCa) {
    trustedPem = tls::pemFromDer(*request.pinnedLeafDer);
    if (!trustedPem)
      throw HttpError(HttpErrorCode::badRequest, "the pinned certificate is not a DER certificate");
  }
  curl_blob caBlob{};
  if (trustedPem) {
    caBlob.data = trustedPem->data();
    caBlob.len = trustedPem->size();
    caBlob.flags = CURL_BLOB_COPY;
    o.set(CURLOPT_CAINFO_BLOB, &caBlob, "CAINFO_BLOB");
    if (!request.caFile) o.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr), "CAINFO");
  }
  if (request.caFile) o.set(CURLOPT_CAINFO, request.caFile->c_str(), "CAINFO");
  if (trustedPem || request.caFile) o.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr), "CAPATH");
  if (verifier) {
    // Never fall back to an unpinned request: if curl cannot take the SSL context function, the
    // option setter throws and nothing is sent.
    o.set(CURLOPT_SSL_CTX_FUNCTION, &onSslContext, "SSL_CTX_FUNCTION");
    o.set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&*verifier), "SSL_CTX_DATA");
    o.set(CURLOPT_SSL_SESSIONID_CACHE, 0L, "SSL_SESSIONID_CACHE");
  }

  if (curl_multi_add_handle(handles.multi, handles.easy) != CURLM_OK) {
    throw HttpError(HttpErrorCode::transferFailed, "curl_multi_add_handle failed");
  }
  handles.added = true;

  CURLcode result = CURLE_OK;
  bool cancelled = false;
  {
    Registration registration(transfer.cancellation, handles.multi);
    bool done = false;
    for (;;) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(handles.multi, &running);
      if (mc != CURLM_OK) throw HttpError(HttpErrorCode::transferFailed, curl_multi_strerror(mc));
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(handles.multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handles.easy) {
          result = message->data.result;
          done = true;
        }
      }
      if (done) break;
      if (transfer.cancellation->cancelled.load()) {
        cancelled = true;
        break;
      }
      if (running == 0) {
        result = CURLE_RECV_ERROR;
        break;
      }
      mc = curl_multi_poll(handles.multi, nullptr, 0, pollMilliseconds, nullptr);
      if (mc != CURLM_OK) throw HttpError(HttpErrorCode::transferFailed, curl_multi_strerror(mc));
    }
  }

  if (cancelled || (result == CURLE_ABORTED_BY_CALLBACK && transfer.cancellation->cancelled.load())) {
    throw HttpError(HttpErrorCode::cancelled, "the request was cancelled");
  }
  if (result == CURLE_ABORTED_BY_CALLBACK && transfer.stalled) {
    throw HttpError(HttpErrorCode::timeout, "no data came or went for " +
                                                std::to_string(request.stallTimeout->count()) + " ms");
  }
  if (result == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handles.easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    for (auto& [name, value] : transfer.headerFields)
      transfer.response.headers.add(std::move(name), std::move(value));
    return std::move(transfer.response);
  }

  std::string detail = curl_easy_strerror(result);
  if (errorText[0] != '\0') detail += std::string(": ") + errorText;
  if (transfer.tooLarge) throw HttpError(HttpErrorCode::bodyTooLarge, transfer.tooLargeWhat);
  if (result == CURLE_FILESIZE_EXCEEDED) {
    throw HttpError(HttpErrorCode::bodyTooLarge, "the answer announces more than " +
                                                     std::to_string(request.maxResponseBodyBytes) + " bytes");
  }
  if (verifier && verifier->pinMismatched()) {
    throw HttpError(HttpErrorCode::pinMismatch, "the server's certificate is not the pinned one");
  }
  if (result == CURLE_OPERATION_TIMEDOUT) throw HttpError(HttpErrorCode::timeout, detail);
  if (request.proxy) {
    long connectCode = 0;
    curl_easy_getinfo(handles.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode == 407 || connectCode == 401) {
      throw HttpError(HttpErrorCode::proxyAuthenticationRefused,
                      "the proxy answered CONNECT with " + std::to_string(connectCode));
    }
    if (connectCode != 0 && connectCode / 100 != 2) {
      throw HttpError(HttpErrorCode::proxyFailed,
                      "the proxy answered CONNECT with " + std::to_string(connectCode));
    }
    if (result == CURLE_PROXY && request.proxy->kind == HttpProxy::Kind::socks5) {
      long proxyError = CURLPX_OK;
      curl_easy_getinfo(handles.easy, CURLINFO_PROXY_ERROR, &proxyError);
      if (proxyError == CURLPX_USER_REJECTED || proxyError == CURLPX_NO_AUTH) {
        throw HttpError(HttpErrorCode::proxyAuthenticationRefused, detail);
      }
    }
    if (result == CURLE_PROXY || result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_COULDNT_CONNECT) {
      throw HttpError(HttpErrorCode::proxyFailed, detail);
    }
  }
  if (isTlsFailure(result)) throw HttpError(HttpErrorCode::tlsFailed, detail);
  if (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST) {
    throw HttpError(HttpErrorCode::connectFailed, detail);
  }
  if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL) {
    throw HttpError(HttpErrorCode::badUrl, detail);
  }
  throw HttpError(HttpErrorCode::transferFailed, detail);
}

asio::awaitable<HttpResponse> HttpClient::performAsync(HttpRequest request) const {
  using Result = std::optional<HttpResponse>;
  auto initiation = [](auto handler, HttpClient client, HttpRequest req) {
    HttpCancellation cancellation;
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([cancellation](asio::cancellation_type) { cancellation.cancel(); });
    }
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    std::thread([client, req = std::move(req), cancellation, handler = std::move(handler),
                 work = std::move(work)]() mutable {
      std::exception_ptr error;
      Result result;
      try {
        result.emplace(client.perform(req, cancellation));
      } catch (...) {
        error = std::current_exception();
      }
      auto executor = work.get_executor();
      asio::post(executor, [handler = std::move(handler), error, result = std::move(result)]() mutable {
        std::move(handler)(error, std::move(result));
      });
      work.reset();
    }).detach();
  };
  auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Result)>(
      initiation, asio::use_awaitable, *this, std::move(request));
  co_return std::move(*result);
}

}  // namespace orv::kit::http
