// Fills the platform's login form with the account's login and never submits it. Runs in the
// program's isolated world (the page's own scripts cannot see the arguments) as the body of an async
// function of trustedOrigins, accountValue and passwordValue. Answers {result}.
let currentOrigin = "";
try { currentOrigin = String(location.origin || ""); } catch (error) { currentOrigin = ""; }
if (!Array.isArray(trustedOrigins) || trustedOrigins.indexOf(currentOrigin) < 0) return {result: "untrusted_origin"};
const normalize = (value) => String(value === undefined || value === null ? "" : value).replace(/\s+/g, " ").trim();
const compact = (value) => normalize(value).replace(/\s+/g, "");
const descriptor = (element) => normalize([element.name, element.id, element.type, element.className, element.placeholder,
  element.title, element.getAttribute("aria-label"), element.getAttribute("autocomplete")].map(normalize).join(" "));
const isBet = (element) => /(?:金额|下注|投注|快选|bet|amount|stake)/i.test(descriptor(element));
const isCaptcha = (element) => /(?:验证码|驗證碼|captcha|verify|verification|vcode|check|code)/i.test(descriptor(element));
const isPassword = (element) => normalize(element.type).toLowerCase() === "password" ||
  /(?:password|passwd|pwd|密码|密碼)/i.test(descriptor(element));
const isLoginName = (element) => /(?:account|username|user|login|member|账号|帳號|帐号|会员)/i.test(descriptor(element));
const hasLoginControl = (scope) => {
  const controls = scope.querySelectorAll('button,input[type="submit"],input[type="button"],[role="button"],a');
  for (const control of controls) {
    const text = [control.innerText, control.textContent, control.value, control.getAttribute("aria-label")]
      .map(compact).find((t) => t.length > 0) || "";
    if (/(?:登录|登陸|登入|login|signin)/i.test(text)) return true;
  }
  return false;
};
const firstBySelectors = (selectors) => {
  for (const selector of selectors) {
    const found = document.querySelector(selector);
    if (found) return found;
  }
  return null;
};
const nameCandidate = firstBySelectors(['input[name="account"]', 'input[name="username"]', 'input[autocomplete="username"]',
  'input[placeholder*="账号"]', 'input[placeholder*="用户名"]', 'input[title*="账号"]']);
const passwordCandidate = firstBySelectors(['input[name="password"]', 'input[autocomplete="current-password"]',
  'input[placeholder*="密码"]', 'input[title*="密码"]', 'input[type="password"]']);
const inputs = Array.from(document.querySelectorAll("input"));
let passwordField = passwordCandidate && !isBet(passwordCandidate) && !isCaptcha(passwordCandidate) ? passwordCandidate : null;
if (!passwordField) passwordField = inputs.find((e) => isPassword(e) && !isBet(e) && !isCaptcha(e)) || null;
const excluded = ["hidden", "password", "button", "submit", "reset", "image", "checkbox", "radio", "file"];
const textInputs = inputs.filter((e) => excluded.indexOf((normalize(e.type) || "text").toLowerCase()) < 0 &&
  e !== passwordField && !isBet(e) && !isCaptcha(e));
const bodyText = compact(document.body ? (document.body.innerText || document.body.textContent) : "");
const hasAny = (words) => words.some((w) => bodyText.indexOf(w) >= 0);
const context = hasAny(["用户登录", "用戶登錄", "会员登录", "會員登錄"]) && hasAny(["账号", "帳號", "帐号"]) &&
  hasAny(["密码", "密碼"]) && hasAny(["验证码", "驗證碼"]) && hasLoginControl(document);
let nameField = nameCandidate;
if (!nameField && passwordField && context) nameField = textInputs.find(isLoginName) || textInputs[0] || null;
const form = nameField ? nameField.closest("form") : null;
const accepted = nameField && passwordField && !isBet(nameField) && !isCaptcha(nameField) && !isBet(passwordField) &&
  !isCaptcha(passwordField) && ((form && form.contains(passwordField) && hasLoginControl(form)) || context);
if (!accepted) return {result: "login_form_not_found"};
const setValue = (element, value) => {
  if (!element || value === undefined || value === null || String(value) === "") return false;
  element.focus();
  const prototype = Object.getPrototypeOf(element);
  const property = prototype ? Object.getOwnPropertyDescriptor(prototype, "value") : null;
  if (property && property.set) property.set.call(element, String(value)); else element.value = String(value);
  element.dispatchEvent(new Event("input", {bubbles: true}));
  element.dispatchEvent(new Event("change", {bubbles: true}));
  if (typeof KeyboardEvent === "function") element.dispatchEvent(new KeyboardEvent("keyup", {bubbles: true}));
  element.blur();
  return element.value === String(value);
};
const nameSet = setValue(nameField, accountValue);
const passwordSet = setValue(passwordField, passwordValue);
if (nameSet && passwordSet) {
  const captcha = inputs.find(isCaptcha);
  if (captcha) captcha.focus();
  return {result: "filled"};
}
return {result: "incomplete"};
