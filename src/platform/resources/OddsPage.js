// The odds page script: the body of an async function with the named arguments requestSpec
// ({path, query, form}), lotteryType, period and market. It runs in the program's own script world:
// the page's globals are not the ones it uses. It posts the odds request to the page's own origin
// with the page's cookies and answers {ok: true, body} or {ok: false, reason}; the answer body is
// judged by the program.
if (!/^https:\/\//i.test(String(window.location.href))) return {ok: false, reason: "not_https"};
const spec = (requestSpec && typeof requestSpec === "object") ? requestSpec : {};
let target;
try {
  target = new URL(spec.path === undefined || spec.path === null ? "" : String(spec.path), window.location.origin);
} catch (error) {
  return {ok: false, reason: "invalid_endpoint"};
}
if (target.origin !== window.location.origin) return {ok: false, reason: "cross_origin"};
const address = new URL(target.pathname, window.location.origin);
const query = (spec.query && typeof spec.query === "object") ? spec.query : {};
for (const name of Object.keys(query)) address.searchParams.set(name, String(query[name]));
address.searchParams.set("lotteryType", String(lotteryType));
const form = new URLSearchParams();
const fields = (spec.form && typeof spec.form === "object") ? spec.form : {};
for (const name of Object.keys(fields)) {
  if (name !== "lotteryType" && name !== "install" && name !== "oddstype") form.set(name, String(fields[name]));
}
form.set("lotteryType", String(lotteryType));
form.set("install", String(period));
form.set("oddstype", String(market));
const answer = await new Promise((resolve) => {
  try {
    const request = new XMLHttpRequest();
    request.open("POST", address.href, true);
    request.withCredentials = true;
    request.timeout = 5000;
    request.setRequestHeader("Accept", "application/json, text/javascript, */*; q=0.01");
    request.setRequestHeader("X-Requested-With", "XMLHttpRequest");
    request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
    request.onload = () => resolve({status: request.status, text: String(request.responseText || "")});
    request.onerror = () => resolve({status: 0, text: ""});
    request.ontimeout = () => resolve({status: 0, text: ""});
    request.onabort = () => resolve({status: 0, text: ""});
    request.send(form.toString());
  } catch (error) {
    resolve({status: 0, text: ""});
  }
});
if (!(answer.status >= 200 && answer.status <= 299)) return {ok: false, reason: "http_error"};
return {ok: true, body: answer.text};
