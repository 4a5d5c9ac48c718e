// Readies the page for configuration acquisition and reports what it shows. Runs in the page's own
// world, where the capture script's announcement helper lives.
let dismissed = false;
if (typeof window.__orvane28DismissKnownAnnouncement === "function") {
  try { dismissed = window.__orvane28DismissKnownAnnouncement() === true; } catch (error) { dismissed = false; }
}
const visible = (node) => {
  if (!node || !node.isConnected) return false;
  const style = getComputedStyle(node);
  const box = node.getBoundingClientRect();
  const opacity = style.opacity === "" ? 1 : Number(style.opacity);
  return style.display !== "none" && style.visibility !== "hidden" && opacity !== 0 && box.width > 0 && box.height > 0;
};
const body = document.body;
const latestAnnouncementPresent = !!body && Array.from(body.querySelectorAll("*")).some((element) =>
  element.children.length === 0 && visible(element) &&
  String(element.textContent || "").replace(/\s+/g, " ").trim() === "最新公告");
const normalized = String(body ? body.innerText || "" : "").replace(/\s+/g, " ");
const loading = normalized.includes("加载中");
const loginRequired = !!document.querySelector('input[type="password"]') || normalized.includes("用户登录") ||
  normalized.includes("会话已经超时");
const hasCurrentPeriod = !normalized.includes("--期") && /\d{6,18}\s*期/.test(normalized);
const odds = normalized.match(/\b\d{1,3}\.\d{2,3}\b/g);
const countdown = normalized.match(/距离封盘\s*[:：]\s*(\d{1,2})\s*:\s*(\d{2})/);
return {path: String(location.pathname || ""), dismissedLatestAnnouncement: dismissed, latestAnnouncementPresent,
        loginRequired, loading, hasCurrentPeriod, visibleOddsCount: odds ? odds.length : 0,
        closeSeconds: countdown ? Number(countdown[1]) * 60 + Number(countdown[2]) : null};
