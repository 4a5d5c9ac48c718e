// The member-information page script: the body of an async function with the named argument
// requestSpec ({method, path, query, form}). It runs in the program's own script world, fetches the
// member-information page from the page's own origin with the page's cookies, and reads its basic
// table and its two limit tables through DOMParser (nothing of the fetched page runs).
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
  const method = String(spec.method || "").toUpperCase() || "GET";
  const hasBody = method !== "GET" && method !== "HEAD";
  const form = new URLSearchParams();
  const fields = (spec.form && typeof spec.form === "object") ? spec.form : {};
  for (const name of Object.keys(fields)) form.set(name, String(fields[name]));
  answer = await new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open(method, address.href, true);
    request.withCredentials = true;
    request.timeout = 7000;
    request.setRequestHeader("Accept", "text/html,application/xhtml+xml,*/*");
    request.setRequestHeader("X-Requested-With", "XMLHttpRequest");
    if (hasBody) request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
    request.onload = () => resolve({status: request.status, text: String(request.responseText || ""), reason: ""});
    request.onerror = () => resolve({status: 0, text: "", reason: "transport_failed"});
    request.ontimeout = () => resolve({status: 0, text: "", reason: "timeout"});
    request.onabort = () => resolve({status: 0, text: "", reason: "transport_failed"});
    request.send(hasBody ? form.toString() : null);
  });
} catch (error) {
  answer = {status: 0, text: "", reason: "script_failed"};
}
if (!(answer.status >= 200 && answer.status <= 299)) return {ok: false, reason: answer.reason || "http_error"};
const documentOfPage = new DOMParser().parseFromString(answer.text, "text/html");
const clean = (text) => String(text || "").replace(/[\s\u00a0\u3000]+/g, " ").trim().slice(0, 160);
const tables = Array.from(documentOfPage.querySelectorAll("table"));
const basic = tables.find((table) => clean(table.textContent).indexOf("基本信息") >= 0);
const limitTables = tables.filter((table) => {
  const headers = Array.from(table.querySelectorAll("th")).map((cell) => clean(cell.textContent));
  return headers.indexOf("玩法") >= 0 && headers.some((text) => text.indexOf("退水") >= 0) &&
      headers.indexOf("单注金额") >= 0 && headers.indexOf("单期金额") >= 0;
});
if (!basic || limitTables.length !== 2) return {ok: false, reason: "table_missing"};
const facts = {};
const names = {"账号": "account", "额度类型": "creditType", "现金额度": "cashCredit", "盘口": "market"};
for (const row of Array.from(basic.querySelectorAll("tr"))) {
  const cells = Array.from(row.querySelectorAll("th, td")).map((cell) => clean(cell.textContent));
  if (cells.length < 2) continue;
  if (Object.prototype.hasOwnProperty.call(names, cells[0])) facts[names[cells[0]]] = cells[1];
}
for (const key of ["account", "creditType", "cashCredit", "market"]) {
  if (!facts[key]) return {ok: false, reason: "basic_missing"};
}
const productRows = [];
for (const table of limitTables) {
  const rows = [];
  for (const row of Array.from(table.querySelectorAll("tr"))) {
    const cells = Array.from(row.querySelectorAll("th, td")).map((cell) => clean(cell.textContent));
    if (cells.length !== 4 || cells[0] === "玩法") continue;
    rows.push({play: cells[0], rebate: cells[1], singleLimit: cells[2], periodLimit: cells[3]});
  }
  if (rows.length !== 26) return {ok: false, reason: "row_count"};
  productRows.push(rows);
}
return {ok: true, account: facts.account, creditType: facts.creditType, cashCredit: facts.cashCredit,
        market: facts.market, productRows: productRows};
