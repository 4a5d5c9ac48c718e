// The logout trigger: the body of an async function with the named arguments capturedLogoutPath and
// expectedOrigin. Follows the captured logout path, or, when none was captured, the page's own
// logout control. Answers whether it started a logout.
const normalise = (value) => String(value === undefined || value === null ? "" : value).replace(/\s+/g, " ").trim();
if (String(location.origin) !== String(expectedOrigin)) return false;
const captured = normalise(capturedLogoutPath);
if (captured !== "") {
  let target;
  try {
    target = new URL(captured, location.origin);
  } catch (error) {
    return false;
  }
  if (target.origin !== location.origin) return false;
  if (!/(?:logout|loginout|signout|\/member\/(?:out|exit))/i.test(target.pathname)) return false;
  location.assign(target.href);
  return true;
}
const candidates = Array.from(
    document.querySelectorAll('a,button,[role="button"],input[type="button"],input[type="submit"]'));
const chosen = candidates.find((element) => {
  let label = normalise(element.innerText);
  if (label === "") label = normalise(element.textContent);
  if (label === "") label = normalise(element.value);
  if (/^(退出系统|退出登录|退出|登出|注销)$/.test(label)) return true;
  return /(?:logout|log-out|signout|sign-out)/i.test(normalise(element.getAttribute("href")));
});
if (!chosen) return false;
const href = chosen.getAttribute("href");
if (href !== null && href !== "" && !/^\s*javascript:/i.test(href)) {
  location.assign(new URL(href, location.href).href);
} else {
  chosen.click();
}
return true;
