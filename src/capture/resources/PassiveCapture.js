(() => {
  'use strict';
  // Passive capture of the betting site's own requests, and the page readers used while a
  // configuration is acquired. Runs at document start in every frame of the page's own world.
  // Messages leave the page through a cancelable DOM event that the bridge relay (an isolated
  // world) forwards to the native handler; the relay cancels the event only while the handler
  // exists, so a cancelled dispatch means "capture is active".
  const MARKER = '__orvane28PassiveCaptureInstalled';
  if (window[MARKER]) {
    return;
  }
  window[MARKER] = true;
  if (!window.__orvane28CaptureProduct) {
    window.__orvane28CaptureProduct = 'orvane20';
  }

  const ACCOUNT_INSTANCE_ID = '__ACCOUNT__';
  const BROWSER_GENERATION = __GENERATION__;
  const BRIDGE_EVENT = 'orvane28:capture-bridge';
  const TEXT_LIMIT = 160;
  const PAIR_LIMIT = 32;
  const RESPONSE_BYTE_LIMIT = 1048576;
  const RESPONSE_WAIT_MS = 5000;

  // Our own references to what the site could replace later.
  const nativeSetInterval = window.setInterval.bind(window);
  const nativeClearInterval = window.clearInterval.bind(window);
  const nativeSetTimeout = window.setTimeout.bind(window);
  const nativeClearTimeout = window.clearTimeout.bind(window);
  const NativeCustomEvent = window.CustomEvent;
  const nativeDispatchEvent = EventTarget.prototype.dispatchEvent;
  const nativeStringify = JSON.stringify;
  const nativeParse = JSON.parse;

  const cut = (text) => String(text).slice(0, TEXT_LIMIT);
  const cleaned = (text) => String(text == null ? '' : text).replace(/\s+/g, ' ').trim().slice(0, TEXT_LIMIT);
  const newObject = () => Object.create(null);

  // ---- Bridge -------------------------------------------------------------------------------
  const dispatchToBridge = (text) => {
    try {
      const event = new NativeCustomEvent(BRIDGE_EVENT, { detail: text, cancelable: true });
      return nativeDispatchEvent.call(window, event) === false;
    } catch (error) {
      return false;
    }
  };
  const captureActive = () => dispatchToBridge('');
  const emitCapture = (payload) => {
    try {
      if (!captureActive()) {
        return;
      }
      const message = {
        schema: 'orvane-assistant.browser',
        version: 1,
        accountInstanceID: ACCOUNT_INSTANCE_ID,
        generation: BROWSER_GENERATION,
        type: 'capture_observation',
        payload,
      };
      dispatchToBridge(nativeStringify(message));
    } catch (error) {
      // This message only is lost.
    }
  };

  // ---- Classification -----------------------------------------------------------------------
  const endpointFor = (path) => {
    const p = String(path).toLowerCase();
    const has = (fragment) => p.includes(fragment);
    if (has('/member/info')) return 'accountInformation';
    if (has('confirmbet')) return 'confirmBet';
    if (has('refreshodds')) return 'refreshOdds';
    if (has('loaddata')) return 'loadData';
    if (has('current_install') || has('getcurrentinstall')) return 'currentInstall';
    if (has('queryresult')) return 'queryResult';
    if (has('bettinglist/checkedbetting')) return 'todaySettled';
    if (has('bettinglist/historybetlist')) return 'reportQuery';
    if (has('lotteryresult') || has('resulthistory')) return 'historyResult';
    if (has('logout') || has('loginout') || has('signout') || has('/member/out') || has('/member/exit')) return 'logout';
    if (has('uncheckbetting') || (has('bettinglist') && has('index'))) return 'uncheckPage';
    if (has('getuncheckbetlist') || has('uncheck')) return 'uncheckBetList';
    if (has('member') || has('credit') || has('pan_type')) return 'accountFields';
    return null;
  };

  // ---- Sanitised pairs ----------------------------------------------------------------------
  const DENIED_KEY_FRAGMENTS = ['cookie', 'password', 'passwd', 'pwd', 'token', 'csrf', 'xsrf', 'session',
    'secret', 'sign', 'apikey', 'api_key', 'api-key', 'access_key', 'auth', 'captcha', 'otp', 'credential'];
  const keyAllowed = (key) => {
    if (!/^[A-Za-z0-9_.\[\]-]{1,40}$/.test(key)) return false;
    const lower = key.toLowerCase();
    return !DENIED_KEY_FRAGMENTS.some((fragment) => lower.includes(fragment));
  };
  const valueAllowed = (value) => /^[A-Za-z0-9_.:+, -]{0,64}$/.test(value);
  const paramsFromSearch = (text) => {
    const pairs = newObject();
    try {
      let kept = 0;
      const search = new URLSearchParams(String(text == null ? '' : text));
      for (const [key, value] of search) {
        if (kept >= PAIR_LIMIT) break;
        if (!keyAllowed(key) || !valueAllowed(value)) continue;
        pairs[key] = value;
        kept += 1;
      }
    } catch (error) {
      // Keep what was read.
    }
    return pairs;
  };
  const bodyToSearch = (body) => {
    try {
      if (body == null) return '';
      if (typeof body === 'string') return body;
      if (body instanceof URLSearchParams) return body.toString();
      if (typeof FormData !== 'undefined' && body instanceof FormData) {
        const parts = [];
        for (const [key, value] of body) {
          parts.push(encodeURIComponent(key) + '=' + encodeURIComponent(typeof value === 'string' ? value : String(value)));
        }
        return parts.join('&');
      }
      return '';
    } catch (error) {
      return '';
    }
  };
  const withoutLottery = (pairs) => {
    const out = newObject();
    for (const key of Object.keys(pairs)) {
      const lower = key.toLowerCase();
      const upperValue = String(pairs[key]).toUpperCase();
      if (lower === 'lotterytype' || lower === 'lottery_type') continue;
      if (upperValue === 'AFN282' || upperValue === 'AFN28WEB') continue;
      out[key] = pairs[key];
    }
    return out;
  };
  const pairCount = (pairs) => Object.keys(pairs).length;
  const merged = (query, form) => {
    const out = newObject();
    for (const key of Object.keys(query)) out[key] = query[key];
    for (const key of Object.keys(form)) out[key] = form[key];
    return out;
  };

  // ---- Answers ------------------------------------------------------------------------------
  const find = (root, names) => {
    try {
      const wanted = names.map((name) => name.toLowerCase());
      const queue = [root];
      let head = 0;
      while (head < queue.length && head < 500) {
        const value = queue[head];
        head += 1;
        if (value === null || typeof value !== 'object') continue;
        const entries = Array.isArray(value) ? value.map((element, index) => [String(index), element]) : Object.entries(value);
        for (const [key, entry] of entries) {
          if ((typeof entry === 'string' || typeof entry === 'number') && wanted.includes(key.toLowerCase())) {
            return cut(entry);
          }
          if (entry !== null && typeof entry === 'object') queue.push(entry);
        }
      }
    } catch (error) {
      // Nothing found.
    }
    return null;
  };
  const FACT_KEYS = [
    ['memberAccount', ['member_account', 'memberaccount', 'account']],
    ['marketType', ['pan_type', 'pantype', 'market', 'acctype']],
    ['balance', ['credit', 'balance', 'accountlimit']],
    ['currentPeriod', ['current_install', 'period', 'issue', 'installments']],
    ['unsettledAmount', ['unsettled', 'unsettled_amount', 'unresult']],
    ['closeCountdown', ['close_countdown', 'closetime']],
    ['todayProfit', ['today_profit', 'profit', 'result']],
    ['drawCountdown', ['draw_countdown', 'drawtime']],
  ];
  const factsOf = (json) => {
    const facts = {};
    for (const [fact, names] of FACT_KEYS) {
      const value = find(json, names);
      if (value !== null) facts[fact] = value;
    }
    return facts;
  };
  const statusOK = (status) => typeof status === 'number' && status >= 200 && status <= 299;
  const isContainer = (json) => json !== null && typeof json === 'object';
  const successfulReadResponse = (json, status, endpoint) => {
    try {
      if (!statusOK(status) || !isContainer(json)) return false;
      if (endpoint === 'currentInstall') return find(json, ['installments', 'current_install', 'period']) !== null;
      if (endpoint === 'queryResult') return find(json, ['result', 'accountlimit', 'credit', 'balance']) !== null;
      return endpoint === 'uncheckBetList';
    } catch (error) {
      return false;
    }
  };
  const ODDS_KEYS = ['odds', 'odd', 'rate', 'oddsvalue'];
  const CODE_KEYS = ['keycode', 'key_code', 'betcode', 'itemcode', 'code'];
  const ODDS_ENTRY_KEY = /^(?:[a-z]+[0-9]+|b[1-3](?:qh[0-9]|lm_(?:da|x|d|s))|lhh_(?:l|h|he))$/i;
  const positive = (value) => (typeof value === 'number' || typeof value === 'string') && Number(value) > 0;
  const countOdds = (root) => {
    let count = 0;
    const queue = [root];
    let head = 0;
    while (head < queue.length && head < 1200 && count < 6) {
      const value = queue[head];
      head += 1;
      if (typeof value === 'string') {
        const text = value.trimStart();
        if (text.startsWith('[') || text.startsWith('{')) {
          try {
            queue.push(nativeParse(text));
          } catch (error) {
            // Not JSON: skipped.
          }
        }
        continue;
      }
      if (Array.isArray(value)) {
        for (const element of value) queue.push(element);
        continue;
      }
      if (value === null || typeof value !== 'object') continue;
      const keys = Object.keys(value);
      const oddsKey = keys.find((key) => ODDS_KEYS.includes(key.toLowerCase()));
      const codeKey = keys.find((key) => CODE_KEYS.includes(key.toLowerCase()));
      if (oddsKey !== undefined && codeKey !== undefined && positive(value[oddsKey])) count += 1;
      for (const key of keys) {
        const entry = value[key];
        if (ODDS_ENTRY_KEY.test(key) && positive(entry)) count += 1;
        if (entry !== null && typeof entry === 'object') queue.push(entry);
      }
    }
    return count;
  };
  const successfulOddsResponse = (json, status, endpoint) => {
    try {
      if (!statusOK(status) || !isContainer(json)) return false;
      const state = find(json, ['state']);
      if (state !== null && state !== '1') return false;
      if (endpoint === 'refreshOdds') return true;
      if (endpoint === 'loadData') return countOdds(json) >= 6;
      return false;
    } catch (error) {
      return false;
    }
  };

  // ---- Board --------------------------------------------------------------------------------
  const SINGLE_CODE = /^(?:Q[1-3]|B[1-3](?:QH[0-9]|LM_(?:DA|X|D|S))|LHH_(?:L|H|HE)|LH0[1-3])/;
  const playGroupFrom = (pairs) => {
    try {
      const keys = Object.keys(pairs);
      if (keys.some((key) => key.toLowerCase() === 'settingcode')) return 'single';
      if (keys.some((key) => key.toLowerCase() === 'midcode')) return 'main';
      const codes = keys.filter((key) => key.toLowerCase().endsWith('[keycode]')).map((key) => String(pairs[key]).toUpperCase());
      if (codes.length > 0) return codes.some((code) => SINGLE_CODE.test(code)) ? 'single' : 'main';
      const texts = Array.from(document.querySelectorAll('.active, .selected, .current'))
        .map((element) => String(element.textContent || '').replace(/\s+/g, ''));
      if (texts.some((text) => text.includes('单球1~3') || text.includes('单球1～3'))) return 'single';
      if (texts.some((text) => text.includes('主势盘'))) return 'main';
      return '';
    } catch (error) {
      return '';
    }
  };
  const boardFromPage = () => {
    try {
      const page = new URL(location.href).searchParams.get('page');
      if (page === 'zsp') return 'main';
      if (page === 'hm13') return 'single';
    } catch (error) {
      // No board.
    }
    return '';
  };

  // ---- Submission answer --------------------------------------------------------------------
  const nestedValue = (root, names, wantsArray) => {
    const wanted = names.map((name) => name.toLowerCase());
    const queue = [root];
    let head = 0;
    while (head < queue.length && head < 500) {
      const value = queue[head];
      head += 1;
      if (Array.isArray(value)) {
        for (const element of value) queue.push(element);
        continue;
      }
      if (value === null || typeof value !== 'object') continue;
      for (const key of Object.keys(value)) {
        const entry = value[key];
        if (wanted.includes(key.toLowerCase()) && Array.isArray(entry) === wantsArray) return entry;
        if (entry !== null && typeof entry === 'object') queue.push(entry);
      }
    }
    return undefined;
  };
  const submissionResponseShape = (json, status, body) => {
    try {
      if (!isContainer(json) || Array.isArray(json)) return null;
      const flag = nestedValue(json, ['succeed', 'status', 'state', 'success'], false);
      const listValue = nestedValue(json, ['betList', 'bets', 'orders', 'orderList'], true);
      const list = Array.isArray(listValue) ? listValue : [];
      const periodValue = nestedValue(json, ['installment', 'installments', 'installNo', 'period', 'issue'], false);
      const period = periodValue == null ? '' : String(periodValue).trim();
      const sent = paramsFromSearch(bodyToSearch(body));
      const amounts = Object.keys(sent).filter((key) => key.toLowerCase().endsWith('[amount]')).length;
      let allItemsHaveOddNo = list.length > 0;
      let allItemsHaveOdds = list.length > 0;
      const orderNumbers = [];
      for (const item of list) {
        if (item === null || typeof item !== 'object' || Array.isArray(item)) {
          allItemsHaveOddNo = false;
          allItemsHaveOdds = false;
          continue;
        }
        let orderNumber = null;
        for (const key of ['OddNo', 'oddno', 'OrderNo', 'order_no', 'orderNo']) {
          const candidate = item[key];
          if (candidate != null && /^N[0-9]+$/.test(String(candidate).trim())) {
            orderNumber = String(candidate).trim();
            break;
          }
        }
        if (orderNumber === null) allItemsHaveOddNo = false;
        else orderNumbers.push(orderNumber);
        const oddsValue = item.Odds !== undefined ? item.Odds : item.odds;
        if (oddsValue == null || !/^[0-9]+(?:\.[0-9]+)?$/.test(String(oddsValue).trim())) allItemsHaveOdds = false;
      }
      const unique = orderNumbers.length === list.length && new Set(orderNumbers).size === orderNumbers.length;
      const explicitlyAccepted = flag === 1 || flag === '1' || flag === true ||
        (typeof flag === 'string' && flag.toLowerCase() === 'true');
      const returnedOrders = list.length > 0 && amounts === list.length && allItemsHaveOddNo && unique;
      return {
        statusOK: statusOK(status),
        recognizedJSON: true,
        accepted: explicitlyAccepted || returnedOrders,
        hasInstallment: /^[0-9]{1,18}$/.test(period),
        itemCount: list.length,
        matchesRequestItemCount: amounts > 0 && amounts === list.length,
        allItemsHaveOddNo,
        allItemsHaveOdds,
        oddNosAreUnique: list.length > 0 && unique,
      };
    } catch (error) {
      return null;
    }
  };
  const SUBMISSION_KEYS = ['betdata[][amount]', 'betdata[][keycode]', 'betdata[][odds]', 'lotterytype', 'betnum', 'prompt', 'gt'];
  const submissionDiagnostic = (kind, payload) => {
    if (kind !== 'network_response') return 'waiting_response';
    const shape = payload.historyContract;
    if (!shape) return 'request_shape_missing';
    if (payload.playGroup === '') return 'gameplay_missing';
    const keys = Object.keys(shape.formParameters).map((key) => key.toLowerCase().replace(/\[[0-9]+\]/g, '[]'));
    if (keys.length !== SUBMISSION_KEYS.length || !SUBMISSION_KEYS.every((key) => keys.includes(key))) {
      return 'request_fields_mismatch';
    }
    const answer = payload.submissionResponse;
    if (!answer) return 'response_json_missing';
    if (!answer.statusOK) return 'response_http_failed';
    if (!answer.accepted) return 'response_not_accepted';
    if (!answer.hasInstallment) return 'response_period_missing';
    if (!answer.matchesRequestItemCount) return 'response_count_mismatch';
    if (!answer.allItemsHaveOddNo) return 'response_order_missing';
    if (!answer.allItemsHaveOdds) return 'response_final_odds_missing';
    if (!answer.oddNosAreUnique) return 'response_order_duplicate';
    return 'complete';
  };

  // ---- Observations -------------------------------------------------------------------------
  const classified = (url) => {
    try {
      const resolved = new URL(String(url), location.href);
      if (resolved.origin !== location.origin) return null;
      const endpoint = endpointFor(resolved.pathname);
      return endpoint ? { resolved, endpoint } : null;
    } catch (error) {
      return null;
    }
  };
  const post = (kind, url, status, json, method, body) => {
    try {
      if (!captureActive()) return;
      const target = classified(url);
      if (!target) return;
      const { resolved, endpoint } = target;
      const upper = resolved.href.toUpperCase();
      const product = upper.includes('AFN28WEB') ? 'orvane_disk'
        : upper.includes('AFN282') ? 'orvane20' : (window.__orvane28CaptureProduct || 'orvane20');
      const hasAnswer = json !== undefined && json !== null;
      const payload = {
        sourceKind: kind,
        endpoint,
        origin: location.origin,
        path: resolved.pathname,
        statusCode: typeof status === 'number' && status !== 0 ? status : null,
        lotteryProduct: product,
        playGroup: boardFromPage(),
        fields: hasAnswer ? factsOf(json) : {},
        odds: [],
      };
      const network = kind === 'network_request' || kind === 'network_response';
      if (kind === 'network_response') {
        payload.readResponseValid = successfulReadResponse(json, status, endpoint);
        if (endpoint === 'loadData' || endpoint === 'refreshOdds') {
          payload.oddsResponseValid = successfulOddsResponse(json, status, endpoint);
        }
      }
      const query = paramsFromSearch(resolved.search);
      const form = paramsFromSearch(bodyToSearch(body));
      const upperMethod = method ? String(method).toUpperCase() : '';
      if (network && (endpoint === 'queryResult' || endpoint === 'currentInstall')) {
        const readMethod = upperMethod || 'GET';
        if ((readMethod === 'GET' || readMethod === 'POST') && pairCount(form) === 0) {
          payload.historyContract = { method: readMethod, queryParameters: withoutLottery(query), formParameters: {} };
        }
      }
      if (network && (endpoint === 'loadData' || endpoint === 'refreshOdds')) {
        const oddsForm = withoutLottery(form);
        const oddsQuery = withoutLottery(query);
        const board = playGroupFrom(merged(query, form));
        if (board !== '') payload.playGroup = board;
        if (pairCount(oddsForm) > 0 || pairCount(oddsQuery) > 0) {
          payload.historyContract = { method: upperMethod || 'POST', queryParameters: oddsQuery, formParameters: oddsForm };
        }
      }
      if (endpoint === 'confirmBet' || (network && endpoint === 'uncheckBetList')) {
        if (endpoint === 'confirmBet') {
          const board = playGroupFrom(merged(query, form));
          if (board !== '') payload.playGroup = board;
        }
        if (pairCount(form) > 0 || pairCount(query) > 0) {
          payload.historyContract = {
            method: upperMethod,
            queryParameters: endpoint === 'confirmBet' ? withoutLottery(query) : query,
            formParameters: form,
          };
        }
      }
      if (endpoint === 'confirmBet') {
        if (kind === 'network_response') {
          const shape = submissionResponseShape(json, status, body);
          if (shape) payload.submissionResponse = shape;
        }
        payload.submissionDiagnostic = submissionDiagnostic(kind, payload);
      }
      emitCapture(payload);
    } catch (error) {
      // The observation is dropped.
    }
  };

  // ---- Page readers -------------------------------------------------------------------------
  const isVisible = (element) => {
    try {
      if (!element || !element.isConnected) return false;
      const style = getComputedStyle(element);
      if (style.display === 'none' || style.visibility === 'hidden') return false;
      if (style.opacity !== '' && Number(style.opacity) === 0) return false;
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0;
    } catch (error) {
      return false;
    }
  };
  const onProductClick = (event) => {
    try {
      const start = event.target && event.target.closest ? event.target : event.target && event.target.parentElement;
      const element = start ? start.closest('a, button, li, div, span') : null;
      if (!element) return;
      const text = String(element.textContent || '').replace(/\s+/g, '');
      if (text.includes('奥凡网盘')) window.__orvane28CaptureProduct = 'orvane_disk';
      else if (text.includes('奥凡2.0')) window.__orvane28CaptureProduct = 'orvane20';
    } catch (error) {
      // Product unchanged.
    }
  };
  document.addEventListener('click', onProductClick, true);

  const VISIBLE_FACTS = [
    ['memberAccount', /会员(?:账号|帳號|帐号)\s*[:：]\s*(\S+)/],
    ['marketType', /盘口类型\s*[:：]\s*(\S+)/],
    ['balance', /(?:高频彩)?额度\s*[:：]\s*([0-9,.\-]+)/],
    ['unsettledAmount', /未结金额\s*[:：]\s*([0-9,.\-]+)/],
  ];
  const readVisibleAccountFields = () => {
    try {
      if (!captureActive() || !document.body) return;
      const text = String(document.body.innerText || '');
      const facts = {};
      for (const [fact, pattern] of VISIBLE_FACTS) {
        const match = pattern.exec(text);
        if (match) facts[fact] = cut(match[1].trim());
      }
      if (Object.keys(facts).length === 0) return;
      emitCapture({
        sourceKind: 'account_fields',
        endpoint: 'accountFields',
        origin: location.origin,
        path: location.pathname,
        statusCode: null,
        lotteryProduct: window.__orvane28CaptureProduct || 'orvane20',
        playGroup: '',
        fields: facts,
        odds: [],
      });
    } catch (error) {
      // Next tick tries again.
    }
  };

  const cellsOf = (row) => Array.from(row.children)
    .filter((cell) => cell.tagName === 'TH' || cell.tagName === 'TD')
    .map((cell) => cleaned(cell.textContent));
  const isLimitsTable = (table) => {
    const heads = Array.from(table.querySelectorAll('th')).map((cell) => cleaned(cell.textContent));
    return heads.includes('玩法') && heads.some((head) => head.includes('退水')) &&
      heads.includes('单注金额') && heads.includes('单期金额');
  };
  const captureAccountInformationDocument = (doc, requestPath, requestSearch) => {
    try {
      if (!captureActive()) return false;
      const tables = Array.from(doc.querySelectorAll('table'));
      const basicTable = tables.find((table) => cleaned(table.textContent).includes('基本信息'));
      const limitsTables = tables.filter(isLimitsTable);
      if (!basicTable || limitsTables.length !== 2) return false;
      const basic = { account: '', creditType: '', cashCredit: '', market: '' };
      const BASIC_NAMES = { '账号': 'account', '额度类型': 'creditType', '现金额度': 'cashCredit', '盘口': 'market' };
      for (const row of basicTable.querySelectorAll('tr')) {
        const cells = cellsOf(row);
        if (cells.length < 2) continue;
        const name = Object.prototype.hasOwnProperty.call(BASIC_NAMES, cells[0]) ? BASIC_NAMES[cells[0]] : null;
        if (name) basic[name] = cells[1];
      }
      if (!basic.account || !basic.creditType || !basic.cashCredit || !basic.market) return false;
      const tableRows = limitsTables.map((table) => Array.from(table.querySelectorAll('tr'))
        .map(cellsOf)
        .filter((cells) => cells.length === 4 && cells[0] !== '玩法')
        .map((cells) => ({ play: cells[0], rebate: cells[1], singleLimit: cells[2], periodLimit: cells[3] })));
      if (tableRows.some((rows) => rows.length !== 26)) return false;
      const products = ['orvane20', 'orvane_disk'];
      tableRows.forEach((rows, index) => {
        emitCapture({
          sourceKind: 'account_fields',
          endpoint: 'accountInformation',
          origin: location.origin,
          path: requestPath,
          statusCode: 200,
          lotteryProduct: products[index],
          playGroup: '',
          fields: { memberAccount: basic.account, marketType: basic.market, balance: basic.cashCredit },
          odds: [],
          accountInformation: { basic, products: [{ product: products[index], rows }] },
          informationContract: {
            method: 'GET',
            path: requestPath,
            queryParameters: paramsFromSearch(requestSearch),
            formParameters: {},
          },
        });
      });
      return true;
    } catch (error) {
      return false;
    }
  };
  const readVisibleMemberInformation = () => {
    try {
      if (String(location.pathname).toLowerCase() !== '/member/info') return;
      captureAccountInformationDocument(document, location.pathname, location.search);
    } catch (error) {
      // Next tick tries again.
    }
  };

  const SIGN_OUT_LABELS = ['退出系统', '退出登录', '退出', '登出', '注销'];
  const SIGN_OUT_FRAGMENTS = ['logout', 'log-out', 'signout', 'sign-out', 'loginout'];
  const observeSignOutLink = () => {
    try {
      for (const link of document.querySelectorAll('a[href]')) {
        const label = cleaned(link.textContent);
        const href = cleaned(link.getAttribute('href')).toLowerCase();
        if (!SIGN_OUT_LABELS.includes(label) && !SIGN_OUT_FRAGMENTS.some((fragment) => href.includes(fragment))) continue;
        let resolved;
        try {
          resolved = new URL(link.getAttribute('href'), location.href);
        } catch (error) {
          continue;
        }
        if (resolved.origin !== location.origin || endpointFor(resolved.pathname) !== 'logout') continue;
        post('page_navigation', resolved.href, null, {}, 'GET', null);
        return true;
      }
    } catch (error) {
      // No link.
    }
    return false;
  };

  const DIALOG_SELECTOR = '[role="dialog"], .layui-layer, .modal, .modal-dialog, .ui-dialog, .window, .dialog';
  const CONTROL_SELECTOR = 'button, a, input, [role="button"], [onclick], .close, .layui-layer-close, .panel-tool-close';
  const CLOSE_CLASS = /(?:^|[-_\s])(?:close|x)(?:$|[-_\s])/;
  const dismissKnownLatestAnnouncement = () => {
    try {
      if (!captureActive() || !document.body) return false;
      let title = null;
      for (const element of document.body.querySelectorAll('*')) {
        if (element.childElementCount === 0 && cleaned(element.textContent) === '最新公告' && isVisible(element)) {
          title = element;
          break;
        }
      }
      if (!title) return false;
      let root = title.closest(DIALOG_SELECTOR);
      if (root && !isVisible(root)) root = null;
      if (!root) {
        let candidate = title;
        for (let level = 0; level < 7 && candidate; level += 1) {
          if (isVisible(candidate)) {
            const style = getComputedStyle(candidate);
            const box = candidate.getBoundingClientRect();
            if ((style.position === 'fixed' || style.position === 'absolute') && box.width >= 260 && box.height >= 120) {
              root = candidate;
              break;
            }
          }
          candidate = candidate.parentElement;
        }
      }
      if (!root || !cleaned(root.textContent).includes('最新公告')) return false;
      const controls = Array.from(root.querySelectorAll(CONTROL_SELECTOR)).filter(isVisible);
      let target = controls.find((control) => {
        const value = cleaned(typeof control.value === 'string' ? control.value : '');
        return (value !== '' ? value : cleaned(control.textContent)) === '确定';
      });
      if (!target) {
        target = controls.find((control) => {
          const aria = cleaned(control.getAttribute('aria-label') || '');
          const label = aria !== '' ? aria : cleaned(control.getAttribute('title') || '');
          if (label === '关闭' || label.toLowerCase() === 'close') return true;
          return CLOSE_CLASS.test(String(control.getAttribute('class') || '').toLowerCase());
        });
      }
      if (!target) return false;
      if (typeof target.click === 'function') target.click();
      else target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
      return true;
    } catch (error) {
      return false;
    }
  };
  window.__orvane28DismissKnownAnnouncement = () => dismissKnownLatestAnnouncement();

  // ---- Wrappers -----------------------------------------------------------------------------
  const nativeFetch = window.fetch;
  const nativeOpen = XMLHttpRequest.prototype.open;
  const nativeSend = XMLHttpRequest.prototype.send;
  // An answer is read only while capture runs and only for a classified same-origin request; any
  // other answer reaches the page untouched. A read stops at 1 MiB or after 5 s: the page then gets
  // the answer and the observation goes without it.
  const shouldReadAnswer = (url) => classified(url) !== null && captureActive();
  const readJsonClone = async (response) => {
    const clone = response.clone();
    if (!clone.body) return null;
    const reader = clone.body.getReader();
    const chunks = [];
    let size = 0;
    let timer = null;
    const expired = new Promise((resolve) => {
      timer = nativeSetTimeout(() => resolve(null), RESPONSE_WAIT_MS);
    });
    try {
      for (;;) {
        const step = await Promise.race([reader.read(), expired]);
        if (step === null || size + (step.done ? 0 : step.value.byteLength) > RESPONSE_BYTE_LIMIT) {
          reader.cancel().catch(() => {});
          return null;
        }
        if (step.done) break;
        size += step.value.byteLength;
        chunks.push(step.value);
      }
    } finally {
      nativeClearTimeout(timer);
    }
    const bytes = new Uint8Array(size);
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.byteLength;
    }
    return nativeParse(new TextDecoder('utf-8').decode(bytes));
  };
  const wrappedFetch = function (input, init) {
    let url = null;
    let method = 'GET';
    let body;
    try {
      url = typeof input === 'string' ? input : (input instanceof URL ? input.href : input && input.url);
      method = (init && init.method) || (input && typeof input === 'object' && input.method) || 'GET';
      body = init ? init.body : undefined;
    } catch (error) {
      // Observed as far as read.
    }
    post('network_request', url, null, null, method, body);
    const pending = nativeFetch.apply(this, arguments);
    if (!shouldReadAnswer(url)) return pending;
    return pending.then(async (response) => {
      let answer = null;
      try {
        answer = await readJsonClone(response);
      } catch (error) {
        answer = null;
      }
      let answerURL = url;
      try {
        answerURL = response.url || url;
      } catch (error) {
        // Keep the request's address.
      }
      post('network_response', answerURL, response.status, answer, method, body);
      return response;
    });
  };
  window.fetch = wrappedFetch;
  XMLHttpRequest.prototype.open = function (method, url) {
    try {
      this.__o28url = url;
      this.__o28method = method;
    } catch (error) {
      // Observed without them.
    }
    return nativeOpen.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function (body) {
    const request = this;
    try {
      const url = request.__o28url || location.href;
      const method = request.__o28method;
      post('network_request', url, null, null, method, body);
      request.addEventListener('loadend', () => {
        try {
          const answerURL = request.responseURL || request.__o28url || location.href;
          if (!shouldReadAnswer(answerURL)) return;
          let answer = null;
          try {
            if (request.responseType === 'json') {
              answer = request.response;
            } else if (request.responseType === '' || request.responseType === 'text') {
              const text = request.responseText;
              answer = text.length <= RESPONSE_BYTE_LIMIT ? nativeParse(text) : null;
            }
          } catch (error) {
            answer = null;
          }
          post('network_response', answerURL, request.status === 0 ? null : request.status, answer, method, body);
        } catch (error) {
          // The observation is dropped.
        }
      }, { once: true });
    } catch (error) {
      // The request goes out unobserved.
    }
    return nativeSend.apply(this, arguments);
  };

  // ---- Configuration acquisition ------------------------------------------------------------
  const directRequest = async (path, options) => {
    try {
      const resolved = new URL(String(path), location.origin);
      if (resolved.origin !== location.origin) {
        return { ok: false, status: 0, json: null, text: '', reason: 'cross_origin' };
      }
      const opts = options || {};
      const headers = { Accept: 'application/json, text/plain, */*', 'X-Requested-With': 'XMLHttpRequest' };
      for (const name of Object.keys(opts.headers || {})) {
        for (const existing of Object.keys(headers)) {
          if (existing.toLowerCase() === name.toLowerCase()) delete headers[existing];
        }
        headers[name] = opts.headers[name];
      }
      const init = { method: opts.method || 'GET', credentials: 'same-origin', cache: 'no-store', redirect: 'follow', headers };
      if (opts.body !== undefined) init.body = opts.body;
      const response = await wrappedFetch.call(window, resolved.href, init);
      const text = await response.text();
      let json = null;
      try {
        json = nativeParse(text);
      } catch (error) {
        json = null;
      }
      return { ok: response.ok, status: response.status, json, text, url: response.url };
    } catch (error) {
      return { ok: false, status: 0, json: null, text: '', reason: 'transport_failed' };
    }
  };
  const MARKET_LETTERS = { '0': 'A', '2': 'B', '3': 'C', '4': 'D' };
  const validPeriod = (period) => /^[0-9]{1,18}$/.test(period);
  const validMarket = (market) => ['A', 'B', 'C', 'D'].includes(market);
  const FORM_TYPE = 'application/x-www-form-urlencoded; charset=UTF-8';
  const readBaseConfiguration = async () => {
    if (!observeSignOutLink()) return { ok: false, reason: 'logout_endpoint_missing' };
    let period = '';
    let market = '';
    for (const lotteryType of ['AFN282', 'AFN28WEB']) {
      const query = await directRequest('/PlaceBet/QueryResult?lotteryType=' + lotteryType, { method: 'POST' });
      const install = await directRequest('/PlaceBet/GetCurrentInstall?lotteryType=' + lotteryType, { method: 'POST' });
      if (!query.ok || !successfulReadResponse(query.json, query.status, 'queryResult')) {
        return { ok: false, reason: 'query_result_failed' };
      }
      if (!install.ok || !successfulReadResponse(install.json, install.status, 'currentInstall')) {
        return { ok: false, reason: 'current_install_failed' };
      }
      if (period === '') {
        const found = find(install.json, ['installments', 'current_install', 'period']);
        period = found === null ? '' : found.trim();
      }
      if (market === '') {
        const found = find(query.json, ['acctype', 'pan_type', 'market']);
        const code = found === null ? '' : found.trim().toUpperCase();
        market = Object.prototype.hasOwnProperty.call(MARKET_LETTERS, code) ? MARKET_LETTERS[code] : code;
      }
    }
    const info = await directRequest('/Member/info', { headers: { Accept: 'text/html,application/xhtml+xml,*/*' } });
    if (!info.ok) return { ok: false, reason: 'member_information_failed' };
    const doc = new DOMParser().parseFromString(info.text, 'text/html');
    if (!captureAccountInformationDocument(doc, '/Member/info', '')) {
      return { ok: false, reason: 'member_information_incomplete' };
    }
    const uncheckPage = await directRequest('/BettingList/UnCheckBetting', { headers: { Accept: 'text/html,*/*' } });
    if (!uncheckPage.ok) return { ok: false, reason: 'uncheck_page_failed' };
    const list = await directRequest('/BettingList/GetUnCheckBetList?lotteryType=AFN282', {
      method: 'POST',
      headers: { 'Content-Type': FORM_TYPE },
      body: 'installNo=&rows=100&startIndex=0&sort=DESC',
    });
    if (!list.ok || !successfulReadResponse(list.json, list.status, 'uncheckBetList')) {
      return { ok: false, reason: 'uncheck_list_failed' };
    }
    const settled = await directRequest('/BettingList/CheckedBetting', { headers: { Accept: 'text/html,*/*' } });
    if (!settled.ok) return { ok: false, reason: 'today_settled_failed' };
    const report = await directRequest('/BettingList/HistoryBetList', { headers: { Accept: 'text/html,*/*' } });
    if (!report.ok) return { ok: false, reason: 'report_query_failed' };
    const today = new Date().toISOString().slice(0, 10);
    const history = await directRequest('/ResultHistory/Lotteryresult?lotterytype=AFN282&lotteryTime=' + today, { method: 'POST' });
    if (!history.ok || history.json === null) return { ok: false, reason: 'history_result_failed' };
    window.__orvane28ConfigurationFacts = { period, market };
    return { ok: validPeriod(period) && validMarket(market), reason: 'base_complete' };
  };
  const ODDS_BOARDS = [
    [['itype', '-1'], ['midCode', 'HZ,DX,DS,ZH,SB,TMBS,JDX,BZ']],
    [['itype', '-1'], ['settingCode', 'QH13,QHLM,LHH']],
  ];
  const readOddsConfiguration = async () => {
    const facts = window.__orvane28ConfigurationFacts || {};
    const period = String(facts.period == null ? '' : facts.period).trim();
    const market = String(facts.market == null ? '' : facts.market).trim();
    if (!validPeriod(period) || !validMarket(market)) return { ok: false, reason: 'base_facts_missing' };
    for (const lotteryType of ['AFN282', 'AFN28WEB']) {
      for (const board of ODDS_BOARDS) {
        const form = new URLSearchParams();
        for (const [key, value] of board) form.append(key, value);
        form.append('lotteryType', lotteryType);
        form.append('install', period);
        form.append('oddstype', market);
        const load = await directRequest('/PlaceBet/Loaddata?lotteryType=' + lotteryType, {
          method: 'POST', headers: { 'Content-Type': FORM_TYPE }, body: form.toString(),
        });
        if (!load.ok || !successfulOddsResponse(load.json, load.status, 'loadData')) return { ok: false, reason: 'waiting_open' };
        form.append('qf', '0');
        const refresh = await directRequest('/PlaceBet/RefreshOdds?lotteryType=' + lotteryType, {
          method: 'POST', headers: { 'Content-Type': FORM_TYPE }, body: form.toString(),
        });
        if (!refresh.ok || !successfulOddsResponse(refresh.json, refresh.status, 'refreshOdds')) return { ok: false, reason: 'waiting_open' };
      }
    }
    return { ok: true, reason: 'odds_complete' };
  };
  window.__orvane28AcquireConfiguration = async (phase) => {
    try {
      if (phase === 'base') return await readBaseConfiguration();
      if (phase === 'odds') return await readOddsConfiguration();
      return { ok: false, reason: 'invalid_phase' };
    } catch (error) {
      return { ok: false, reason: 'transport_failed' };
    }
  };

  // ---- Start and stop -----------------------------------------------------------------------
  readVisibleAccountFields();
  readVisibleMemberInformation();
  dismissKnownLatestAnnouncement();
  post('page_navigation', location.href, null, {}, null, null);
  const timers = [
    nativeSetInterval(readVisibleAccountFields, 1000),
    nativeSetInterval(readVisibleMemberInformation, 1000),
    nativeSetInterval(dismissKnownLatestAnnouncement, 250),
  ];
  window.__orvane28StopPassiveCapture = () => {
    for (const timer of timers) nativeClearInterval(timer);
    document.removeEventListener('click', onProductClick, true);
    window.fetch = nativeFetch;
    XMLHttpRequest.prototype.open = nativeOpen;
    XMLHttpRequest.prototype.send = nativeSend;
    delete window.__orvane28PassiveCaptureInstalled;
    delete window.__orvane28DismissKnownAnnouncement;
    delete window.__orvane28AcquireConfiguration;
    delete window.__orvane28ConfigurationFacts;
    delete window.__orvane28StopPassiveCapture;
  };
})();
