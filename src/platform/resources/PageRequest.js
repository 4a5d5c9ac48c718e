// A read-only request from the account page: the body of an async function with the named arguments
// requestSpec ({method, path, query, form}), gameFromPage (true: the query field lotteryType is
// AFN28WEB when the page's address names that game, else AFN282), accept, timeoutMs and noCache. It runs in the program's own script world and sends to the page's
// own origin with the page's cookies. Answers {ok: false, reason} for a request that could not be
// made or did not arrive, otherwise {ok: true, status, body, challengeHeader}; the program judges the
// answer.
if (!/^https:\/\//i.test(String(window.location.href))) return {ok: false, reason: "not_https"};
const spec = (requestSpec && typeof requestSpec === "object") ? requestSpec : {};
let target;
try {
  target = new URL(spec.path === undefined || spec.path === null ? "" : String(spec.path), window.location.origin);
} catch (error) {
  return {ok: false, reason: "invalid_endpoint"};
}
if (target.origin !== window.location.origin) return {ok: false, reason: "cross_origin"};
let answer;
try {
  const address = new URL(target.pathname, window.location.origin);
  const query = (spec.query && typeof spec.query === "object") ? spec.query : {};
  for (const name of Object.keys(query)) address.searchParams.set(name, String(query[name]));
  if (gameFromPage === true) {
    const game = String(window.location.href).toUpperCase().indexOf("AFN28WEB") >= 0 ? "AFN28WEB" : "AFN282";
    address.searchParams.set("lotteryType", game);
  }
  const method = String(spec.method || "").toUpperCase() || "GET";
  const hasBody = method !== "GET" && method !== "HEAD";
  const form = new URLSearchParams();
  const fields = (spec.form && typeof spec.form === "object") ? spec.form : {};
  for (const name of Object.keys(fields)) form.set(name, String(fields[name]));
  answer = await new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open(method, address.href, true);
    request.withCredentials = true;
    request.timeout = Number(timeoutMs) || 5000;
    request.setRequestHeader("Accept", String(accept));
    request.setRequestHeader("X-Requested-With", "XMLHttpRequest");
    if (noCache === true) {
      request.setRequestHeader("Cache-Control", "no-cache, no-store, must-revalidate");
      request.setRequestHeader("Pragma", "no-cache");
    }
    if (hasBody && spec.form && typeof spec.form === "object") {
      request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
    }
    request.onload = () => resolve({ok: true, status: request.status, body: String(request.responseText || ""),
                                    challengeHeader: String(request.getResponseHeader("cf-mitigated") || "")});
    request.onerror = () => resolve({ok: false, reason: "transport_failed"});
    request.ontimeout = () => resolve({ok: false, reason: "timeout"});
    request.onabort = () => resolve({ok: false, reason: "transport_failed"});
    request.send(hasBody && spec.form && typeof spec.form === "object" ? form.toString() : null);
  });
} catch (error) {
  return {ok: false, reason: "script_failed"};
}
return answer;
