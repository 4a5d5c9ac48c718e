// The login page probe: true when the page shows a password field or the platform's login texts.
const passwordField = Array.from(document.querySelectorAll("input")).some(
    (input) => String(input.type).toLowerCase() === "password");
const text = document.body ? String(document.body.innerText || "") : "";
return passwordField || /用户登录|请输入您的账号/.test(text);
