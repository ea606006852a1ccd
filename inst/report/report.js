(function () {
  "use strict";
  var status = document.getElementById("report-status");
  window.addEventListener("error", function (e) {
    status.setAttribute("data-state", "error");
    status.textContent = "The page's script failed: " + e.message;
  });

  var data = JSON.parse(document.getElementById("velquor-data").textContent);
  var SVG = "http://www.w3.org/2000/svg";
  var svg = document.getElementById("network-svg");
  var tooltip = document.getElementById("tooltip");
  var view = document.getElementById("network-view");

  function el(name, attrs, parent) {
    var e = document.createElementNS(SVG, name);
    for (var k in attrs) if (Object.prototype.hasOwnProperty.call(attrs, k)) e.setAttribute(k, attrs[k]);
    if (parent) parent.appendChild(e);
    return e;
  }

  // The network: days across, rows of patients down, as in plot_network().
  var nodes = data.nodes, edges = data.edges, bands = data.bands;
  var rowHeight = 12, dayWidth = 8, left = 90, top = 34;
  var minDay = Infinity, maxDay = -Infinity, maxRow = 1;
  nodes.forEach(function (n) {
    minDay = Math.min(minDay, n.x); maxDay = Math.max(maxDay, n.x); maxRow = Math.max(maxRow, n.y);
  });
  data.axis.ticks.forEach(function (t) { minDay = Math.min(minDay, t.day); maxDay = Math.max(maxDay, t.day); });
  if (!isFinite(minDay)) { minDay = 1; maxDay = 2; }
  function px(day) { return left + (day - minDay) * dayWidth; }
  function py(row) { return top + row * rowHeight; }
  var width = px(maxDay) + 60, height = py(maxRow + 1) + 10;

  var defs = el("defs", {}, svg);
  var marker = el("marker", { id: "arrow", viewBox: "0 0 10 10", refX: "10", refY: "5",
                              markerWidth: "5", markerHeight: "5", orient: "auto-start-reverse" }, defs);
  el("path", { d: "M 0 0 L 10 5 L 0 10 z", fill: "#333" }, marker);
  var world = el("g", {}, svg);
  var bandLayer = el("g", {}, world), axisLayer = el("g", {}, world);
  var edgeLayer = el("g", {}, world), nodeLayer = el("g", {}, world);

  bands.forEach(function (b, i) {
    var g = el("g", { "data-cluster": b.cluster }, bandLayer);
    el("rect", { x: 0, y: py(b.ymin), width: width, height: (b.ymax - b.ymin) * rowHeight,
                 fill: i % 2 === 0 ? "#eef1f6" : "#ffffff" }, g);
    var t = el("text", { x: 4, y: py(b.ymin) + 10, "class": "band-label" }, g);
    t.textContent = b.label;
    b.element = g;
  });
  data.axis.ticks.forEach(function (t) {
    el("line", { x1: px(t.day), x2: px(t.day), y1: top - 6, y2: height, stroke: "#ddd", "stroke-width": 0.5 }, axisLayer);
    var label = el("text", { x: px(t.day), y: top - 10, "text-anchor": "middle", "class": "tick" }, axisLayer);
    label.textContent = t.label;
  });
  var axisTitle = el("text", { x: left, y: 9, "class": "tick" }, axisLayer);
  axisTitle.textContent = data.axis.title;

  edges.forEach(function (e) {
    var a = nodes[e.from], b = nodes[e.to];
    var line = el("line", { x1: px(a.x), y1: py(a.y), x2: px(b.x), y2: py(b.y),
                            stroke: "#333", "stroke-opacity": 0.25 + 0.75 * e.p,
                            "stroke-width": 0.4 + 1.6 * e.p, "marker-end": "url(#arrow)" }, edgeLayer);
    e.element = line;
  });
  nodes.forEach(function (n, i) {
    var g = el("g", { "class": "patient", "data-index": i }, nodeLayer);
    var r = 1.5 + 2.5 * n.p, x = px(n.x), y = py(n.y);
    if (n.imported) {
      el("path", { "class": "node", d: "M " + x + " " + (y - r * 1.3) + " L " + (x + r * 1.2) + " " + (y + r) +
                   " L " + (x - r * 1.2) + " " + (y + r) + " z", fill: "#b2182b" }, g);
    } else {
      el("circle", { "class": "node", cx: x, cy: y, r: r, fill: "#2166ac" }, g);
    }
    var t = el("text", { x: x + r + 2, y: y + 2.5, "class": "node-label" }, g);
    t.textContent = n.id;
    g.addEventListener("mouseenter", function (ev) { showTip(n, ev); });
    g.addEventListener("mousemove", function (ev) { placeTip(ev); });
    g.addEventListener("mouseleave", function () { tooltip.hidden = true; });
    n.element = g;
  });

  function line(parent, label, value) {
    var div = document.createElement("div");
    var b = document.createElement("strong");
    b.textContent = label + ": ";
    div.appendChild(b);
    div.appendChild(document.createTextNode(value === "" || value === null ? "none" : String(value)));
    parent.appendChild(div);
  }
  function showTip(n, ev) {
    while (tooltip.firstChild) tooltip.removeChild(tooltip.firstChild);
    var head = document.createElement("div");
    head.className = "tip-id";
    var b = document.createElement("strong");
    b.textContent = n.id;
    head.appendChild(b);
    tooltip.appendChild(head);
    line(tooltip, "most likely", n.status);
    line(tooltip, "P(colonised)", n.p.toFixed(2));
    line(tooltip, "colonisation day", n.day);
    line(tooltip, "cluster", n.cluster > 0 ? n.cluster : "");
    line(tooltip, "likely sources", n.sources);
    tooltip.hidden = false;
    placeTip(ev);
  }
  function placeTip(ev) {
    var box = view.getBoundingClientRect();
    var x = ev.clientX - box.left + 14, y = ev.clientY - box.top + 14;
    if (x + 300 > box.width) x = Math.max(0, x - 330);
    tooltip.style.left = x + "px";
    tooltip.style.top = y + "px";
  }

  // Zoom and pan by the view box.
  var box = { x: 0, y: 0, w: width, h: height };
  function apply() { svg.setAttribute("viewBox", [box.x, box.y, box.w, box.h].join(" ")); }
  function fit(x0, y0, x1, y1) {
    box = { x: x0, y: y0, w: Math.max(x1 - x0, 50), h: Math.max(y1 - y0, 50) };
    apply();
  }
  function zoom(factor, cx, cy) {
    if (cx === undefined) { cx = box.x + box.w / 2; cy = box.y + box.h / 2; }
    box.x = cx - (cx - box.x) * factor; box.y = cy - (cy - box.y) * factor;
    box.w *= factor; box.h *= factor;
    apply();
  }
  function toWorld(ev) {
    var r = svg.getBoundingClientRect();
    var s = Math.max(box.w / r.width, box.h / r.height);
    var offx = (r.width * s - box.w) / 2, offy = (r.height * s - box.h) / 2;
    return { x: box.x - offx + (ev.clientX - r.left) * s, y: box.y - offy + (ev.clientY - r.top) * s, s: s };
  }
  svg.addEventListener("wheel", function (ev) {
    ev.preventDefault();
    var p = toWorld(ev);
    zoom(ev.deltaY > 0 ? 1.2 : 1 / 1.2, p.x, p.y);
  }, { passive: false });
  var drag = null;
  svg.addEventListener("mousedown", function (ev) { drag = { x: ev.clientX, y: ev.clientY, s: toWorld(ev).s }; });
  window.addEventListener("mouseup", function () { drag = null; });
  window.addEventListener("mousemove", function (ev) {
    if (!drag) return;
    box.x -= (ev.clientX - drag.x) * drag.s; box.y -= (ev.clientY - drag.y) * drag.s;
    drag.x = ev.clientX; drag.y = ev.clientY;
    apply();
  });
  document.getElementById("zoom-in").addEventListener("click", function () { zoom(1 / 1.5); });
  document.getElementById("zoom-out").addEventListener("click", function () { zoom(1.5); });
  document.getElementById("zoom-reset").addEventListener("click", function () { filter("all"); });

  // The cluster filter shows one cluster's band, patients and transmissions.
  var select = document.getElementById("cluster-filter");
  data.clusters.forEach(function (k) {
    var o = document.createElement("option");
    o.value = String(k);
    o.textContent = "cluster " + k;
    select.appendChild(o);
  });
  var none = document.createElement("option");
  none.value = "0";
  none.textContent = "in no cluster";
  select.appendChild(none);
  function filter(value) {
    select.value = value;
    var all = value === "all", k = all ? null : Number(value);
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    nodes.forEach(function (n) {
      n.shown = all || n.cluster === k;
      n.element.setAttribute("class", n.shown ? "patient" : "patient hidden");
      if (n.shown) {
        x0 = Math.min(x0, px(n.x)); x1 = Math.max(x1, px(n.x));
        y0 = Math.min(y0, py(n.y)); y1 = Math.max(y1, py(n.y));
      }
    });
    edges.forEach(function (e) {
      var shown = nodes[e.from].shown && nodes[e.to].shown;
      e.element.setAttribute("class", shown ? "" : "hidden");
    });
    bands.forEach(function (b) {
      b.element.setAttribute("class", all || b.cluster === k ? "" : "hidden");
    });
    if (all || !isFinite(x0)) fit(0, 0, width, height);
    else fit(0, y0 - 2 * rowHeight, Math.max(x1 + 80, left + 200), y1 + 2 * rowHeight);
  }
  select.addEventListener("change", function () { filter(select.value); });
  filter("all");

  // The patients' table: rows that hold every word of the search.
  var search = document.getElementById("patient-search");
  var rows = document.querySelectorAll("#patient-table tbody tr");
  var count = document.getElementById("patient-shown");
  function find() {
    var words = search.value.toLowerCase().split(/\s+/).filter(function (w) { return w.length > 0; });
    var shown = 0;
    for (var i = 0; i < rows.length; i++) {
      var text = rows[i].textContent.toLowerCase();
      var hit = words.every(function (w) { return text.indexOf(w) >= 0; });
      rows[i].style.display = hit ? "" : "none";
      if (hit) shown++;
    }
    count.textContent = shown + " of " + rows.length + " shown";
  }
  search.addEventListener("input", find);
  find();

  // A link may name a cluster or a search: #cluster=3, #search=MRN-01158.
  var wanted = {};
  location.hash.replace(/^#/, "").split("&").forEach(function (part) {
    var at = part.indexOf("=");
    if (at > 0) wanted[part.slice(0, at)] = decodeURIComponent(part.slice(at + 1));
  });
  if (wanted.cluster !== undefined && select.querySelector("option[value='" + Number(wanted.cluster) + "']")) {
    filter(String(Number(wanted.cluster)));
  }
  if (wanted.search !== undefined) { search.value = wanted.search; find(); }

  status.setAttribute("data-state", "ready");
  status.textContent = "Interactive parts ready.";
  document.body.setAttribute("data-report", "ready");
}());
