// The order page script: the body of an async function with the named arguments requestSpec,
// requestTimeoutMs, expectedPeriod, expectedItemCount, cacheBuster, boundaryToken,
// boundaryAccountInstanceID and boundaryGeneration. It runs in the program's own script world, so
// the page's globals (XMLHttpRequest, JSON, prototypes) are not the ones it uses.
const pageHref = String(window.location.href);
const answer = (reason, sendInvoked, diagnostic) => {
  const out = {sendInvoked: sendInvoked === true, transportOK: false, status: 0, receiptItems: [], recognized: false,
               accepted: false, responsePeriod: "", message: "", reason: reason};
  if (diagnostic) out.diagnostic = diagnostic;
  return out;
};
if (!/^https:\/\//i.test(pageHref)) return answer("not_https", false);
const spec = (requestSpec && typeof requestSpec === "object") ? requestSpec : {};
let target;
try {
  target = new URL(spec.path === undefined || spec.path === null ? "" : String(spec.path), window.location.origin);
} catch (error) {
  return answer("invalid_endpoint", false);
}
if (target.origin !== window.location.origin) return answer("cross_origin", false);
if (String(spec.method || "").toUpperCase() !== "POST" ||
    target.pathname.toLowerCase().indexOf("/placebet/confirmbet") < 0) {
  return answer("invalid_contract", false);
}
const boundary = (phase) => window.webkit.messageHandlers.orvaneAssistantExecutionBoundaryV1.postMessage({
  token: String(boundaryToken), phase: phase, accountInstanceID: String(boundaryAccountInstanceID),
  generation: Number(boundaryGeneration), origin: String(window.location.origin), isMainFrame: window === window.top});
const armed = await boundary("arm");
if (!armed || armed.approved !== true) return answer("arm_rejected", false);

const pairs = [];
const fields = Array.isArray(spec.fields) ? spec.fields : [];
for (let i = 0; i < fields.length; i += 1) {
  const field = fields[i] || {};
  pairs.push(String(field.name) + "=" + encodeURIComponent(String(field.value)).replace(/%20/g, "+"));
}
const body = pairs.join("&");
target.searchParams.set("_oa2t", String(cacheBuster));
const orderAddress = target.href;

const startedAt = performance.now();
const state = {sendInvoked: false, sendReturned: false, responseObserved: false, policyBlocked: false,
               event: "unknown", readyState: 0, status: 0};
const diagnostic = () => ({
  event: state.policyBlocked ? "csp" : state.event,
  sendReturned: state.sendReturned,
  readyState: state.readyState,
  responseObserved: state.responseObserved,
  elapsedMilliseconds: Math.round(performance.now() - startedAt),
  pageChanged: String(window.location.href) !== pageHref,
  online: navigator.onLine !== false,
});
const onViolation = (event) => {
  try {
    if (event.disposition !== "enforce" || event.effectiveDirective !== "connect-src") return;
    if (new URL(String(event.blockedURI), pageHref).href === orderAddress) state.policyBlocked = true;
  } catch (error) {
  }
};
document.addEventListener("securitypolicyviolation", onViolation);
try {
  const numericTimeout = Number(requestTimeoutMs);
  const timeout = Math.max(1000, Math.min(20000, (numericTimeout && !Number.isNaN(numericTimeout)) ? numericTimeout : 12000));
  const finished = new Promise((resolve) => {
    let done = false;
    let request = null;
    const finish = (event, error) => {
      if (done) return;
      done = true;
      state.event = event;
      if (request) {
        state.readyState = request.readyState;
        state.status = typeof request.status === "number" ? request.status : 0;
      }
      if (state.status > 0) state.responseObserved = true;
      resolve({status: state.status, text: event === "load" ? String(request.responseText || "") : "", error: error});
    };
    try {
      request = new XMLHttpRequest();
      request.open("POST", orderAddress, true);
      request.timeout = timeout;
      request.withCredentials = true;
      request.setRequestHeader("Accept", "application/json, text/javascript, */*; q=0.01");
      request.setRequestHeader("X-Requested-With", "XMLHttpRequest");
      request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
      request.setRequestHeader("Cache-Control", "no-cache");
      request.setRequestHeader("Pragma", "no-cache");
      request.onreadystatechange = () => {
        state.readyState = request.readyState;
        if (request.readyState >= 2 && request.status > 0) state.responseObserved = true;
      };
      request.onload = () => finish("load", null);
      request.onerror = () => finish("error", "transport_failed");
      request.ontimeout = () => finish("timeout", "timeout");
      request.onabort = () => finish("abort", "aborted");
      state.sendInvoked = true;
      request.send(body);
      state.sendReturned = true;
    } catch (error) {
      finish("exception", "script_failed");
    }
  });
  const started = await boundary("started");
  if (!started || started.approved !== true) {
    try { await finished; } catch (error) {}
    return answer("started_ack_failed", state.sendInvoked, diagnostic());
  }
  const outcome = await finished;
  if (outcome.error) await new Promise((resolve) => setTimeout(resolve, 0));

  let receipt = null;
  try {
    receipt = JSON.parse(outcome.text);
  } catch (error) {
    const first = outcome.text.indexOf("{");
    const last = outcome.text.lastIndexOf("}");
    if (first >= 0 && last > first) {
      try { receipt = JSON.parse(outcome.text.slice(first, last + 1)); } catch (inner) { receipt = null; }
    }
  }
  if (!receipt || typeof receipt !== "object" || Array.isArray(receipt)) receipt = null;
  const flags = [];
  if (receipt) {
    for (const name of ["succeed", "Status", "status"]) {
      if (receipt[name] !== undefined && receipt[name] !== null) flags.push(receipt[name]);
    }
  }
  const known = (flag) => flag === true || flag === false || flag === 1 || flag === 0 || flag === "1" || flag === "0";
  const success = (flag) => flag === true || flag === 1 || flag === "1";
  const recognized = flags.length > 0 && flags.every(known) && flags.every((flag) => success(flag) === success(flags[0]));
  const accepted = recognized && success(flags[0]);
  const text = (value) => (value === undefined || value === null) ? "" : String(value);
  const responsePeriod = recognized ? text(receipt.installment) : "";
  const receiptItems = [];
  if (recognized && Array.isArray(receipt.betList)) {
    for (const entry of receipt.betList) {
      if (!entry || typeof entry !== "object") continue;
      let oddNo = "";
      for (const name of ["OddNo", "oddno", "OrderNo", "order_no", "orderNo"]) {
        const candidate = text(entry[name]).trim();
        if (/^N\d+$/.test(candidate)) { oddNo = candidate; break; }
      }
      const odds = text(entry.Odds !== undefined && entry.Odds !== null ? entry.Odds : entry.odds).trim();
      if (oddNo && /^\d+(?:\.\d+)?$/.test(odds)) receiptItems.push({oddNo: oddNo, odds: odds});
    }
  }
  const transportOK = outcome.status >= 200 && outcome.status <= 299;
  const distinct = new Set(receiptItems.map((item) => item.oddNo)).size === receiptItems.length;
  const exact = transportOK && recognized && accepted && responsePeriod === String(expectedPeriod) &&
                receiptItems.length === Number(expectedItemCount) && distinct;
  let message = "";
  if (recognized) {
    for (const name of ["msg", "message", "Message"]) {
      const candidate = text(receipt[name]);
      if (candidate) { message = Array.from(candidate).slice(0, 160).join(""); break; }
    }
  }
  let reason = "response_unknown";
  if (exact) reason = "accepted_receipt";
  else if (state.policyBlocked && outcome.status === 0) reason = "csp_blocked";
  else if (outcome.error) reason = outcome.error;
  return {sendInvoked: state.sendInvoked, diagnostic: diagnostic(), transportOK: transportOK, status: outcome.status,
          receiptItems: receiptItems, recognized: recognized, accepted: accepted, responsePeriod: responsePeriod,
          message: message, reason: reason};
} catch (error) {
  return answer("transport_unknown", state.sendInvoked, diagnostic());
} finally {
  document.removeEventListener("securitypolicyviolation", onViolation);
}
