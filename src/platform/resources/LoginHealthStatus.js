// The login-health status script: the body of an async function with the named argument
// challengeHosts (host names of challenge services). It reads only what the page renders now, from
// the program's own script world.
const previous = window.__orvane28LoginHealthV2;
if (previous && previous.observer && typeof previous.observer.disconnect === "function") {
  try { previous.observer.disconnect(); } catch (error) {}
}
try { delete window.__orvane28LoginHealthV2; } catch (error) {}
const normalise = (text) => String(text || "").replace(/\s+/g, " ").trim();
const visible = (element) => {
  if (!element) return false;
  const style = window.getComputedStyle(element);
  if (!style || style.display === "none" || style.visibility === "hidden") return false;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
};
const body = document.body;
const pageText = normalise(body ? body.innerText : "");
const accountMatch = /会员[账帐]号\s*[:：]\s*([A-Za-z0-9_-]{3,32})/.exec(pageText);
const observedAccount = accountMatch ? accountMatch[1] : null;
const sessionTakeover = pageText.indexOf("账号已在其他地方登录") >= 0 || pageText.indexOf("被其他地方登录") >= 0;
const inputs = Array.from(document.querySelectorAll("input"));
const passwordShown = inputs.some((input) => String(input.type).toLowerCase() === "password" && visible(input));
const textShown = inputs.some((input) => {
  const type = String(input.getAttribute("type") || "").toLowerCase();
  return (type === "" || type === "text" || type === "email" || type === "tel") && visible(input);
});
const loginFormShown = passwordShown && textShown;
const logoutWords = ["退出系统", "退出登录", "退出", "登出", "注销"];
const logoutLinkPresent = Array.from(document.querySelectorAll("a, button, [role=button]")).some((element) => {
  let text = normalise(element.innerText);
  if (text === "") text = normalise(element.textContent);
  if (logoutWords.indexOf(text) >= 0) return true;
  const href = String(element.getAttribute("href") || "").toLowerCase();
  return ["logout", "log-out", "signout", "sign-out"].some((word) => href.indexOf(word) >= 0);
});
const challengeWords = ["人机验证", "安全验证", "滑动验证", "请完成验证", "验证您是", "verify you are human",
                        "just a moment", "checking your browser", "attention required", "access denied"];
const hasChallengeWord = (text) => {
  const lower = String(text).toLowerCase();
  return challengeWords.some((word) => lower.indexOf(word) >= 0);
};
const hosts = Array.isArray(challengeHosts) ? challengeHosts.map((host) => String(host).toLowerCase()) : [];
const frameWords = hosts.concat(["recaptcha", "turnstile", "captcha"]).filter((word) => word !== "");
const challengeFrame = Array.from(document.querySelectorAll("iframe, frame")).some((frame) => {
  const source = String(frame.getAttribute("src") || frame.src || "").toLowerCase();
  return visible(frame) && frameWords.some((word) => source.indexOf(word) >= 0);
});
const challengeElement = ["challenge-form", "challenge-running", "cf-challenge-running"].some(
    (id) => visible(document.getElementById(id))) ||
    Array.from(document.getElementsByClassName("cf-turnstile")).some(visible);
const captchaElement = !loginFormShown && Array.from(document.querySelectorAll("[id], [class]")).some((element) => {
  const id = String(element.id || "").toLowerCase();
  const className = String(element.getAttribute("class") || "").toLowerCase();
  return (id.indexOf("captcha") >= 0 || className.indexOf("captcha") >= 0) && visible(element);
});
const challengeShown = hasChallengeWord(normalise(document.title)) || hasChallengeWord(pageText.slice(0, 4000)) ||
    challengeFrame || challengeElement || captchaElement;
let redirectMessage = "";
try {
  redirectMessage = new URL(String(window.location.href)).searchParams.get("msg") || "";
} catch (error) {}
const expiryText = normalise(redirectMessage + " " + pageText);
const explicitSessionExpired = loginFormShown && !challengeShown &&
    (/[帐账帳][号號]会话(已经|已)(超时|失效|过期)/.test(expiryText) || /在其[它他]地方被登[录陆]/.test(expiryText));
const authenticated = observedAccount !== null && !loginFormShown && !challengeShown;
return {challengeShown, authenticated, loginFormShown, logoutLinkPresent, sessionTakeover, explicitSessionExpired,
        observedAccount};
