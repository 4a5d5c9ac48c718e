// Clicks the site's own visible menu control for a page of the same site. Runs in the program's
// isolated world as the body of an async function of targetURL and label; answers true when it
// clicked.
const expected = new URL(String(targetURL));
if (String(location.origin) !== expected.origin) return false;
const visible = (element) => {
  const style = getComputedStyle(element);
  const box = element.getBoundingClientRect();
  return style.display !== "none" && style.visibility !== "hidden" && Number(style.opacity) !== 0 &&
    box.width > 0 && box.height > 0;
};
const textOf = (element) => String(element.innerText || element.textContent || "").replace(/\s/g, "");
const candidates = Array.from(document.querySelectorAll("a,button,[role],[onclick]")).filter((element) => {
  if (element.tagName !== "A" && element.tagName !== "BUTTON" && !element.hasAttribute("onclick") &&
      element.getAttribute("role") !== "button") return false;
  if (!visible(element) || textOf(element) !== String(label)) return false;
  if (element.closest("form") || element.getAttribute("target") === "_blank") return false;
  const href = element.getAttribute("href");
  if (href && href !== "#" && !href.toLowerCase().startsWith("javascript:")) {
    let resolved;
    try { resolved = new URL(href, location.href); } catch (error) { return false; }
    if (resolved.origin !== expected.origin || resolved.pathname.toLowerCase() !== expected.pathname.toLowerCase()) return false;
  }
  return true;
});
const chosen = candidates.find((element) => !candidates.some((other) => other !== element && element.contains(other)));
if (!chosen) return false;
chosen.click();
return true;
