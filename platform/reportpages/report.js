// The lesson report page. It reads the report JSON either from reportjson/index.json on the local
// report server or, inside the program, through the zbtJsApi bridge, and draws everything with
// plain DOM and SVG: no outside scripts, fonts or fetches. Every text of the report is set through
// textContent, never as markup, because it holds names typed by users.
'use strict';

(function () {
  var SVG = 'http://www.w3.org/2000/svg';
  var COLOURS = ['#2f80c9', '#f2994a', '#27ae60', '#9b51e0', '#eb5757', '#56ccf2', '#f2c94c', '#6fcf97',
    '#bb6bd9', '#828282'];
  var SPECIAL_ACTORS = { '-10': '全班', '-9': '小组', '-8': '教师' };
  var UNNAMED = '未分环节';
  var BEFORE_SEGMENTS = '课前';
  var OUTSIDE_ACTIVITIES = '无活动';
  var REST_COLOUR = '#d9d9d9';
  var UNSCORED = '未评';
  // A movement's name is its activity type, then this and the subject when it has one.
  var SUBJECT_SEPARATOR = '    ';
  // One colour per segment name and one per activity type over the whole page, so that the time
  // line, the pies and the type bars agree.
  var segmentColours = [], typeColours = [];
  // The activity types of the report, longest first (see typeOf).
  var knownTypes = [];

  // The bridge of the program: a request is a navigation to
  // "zbtJsApi://report:<id>/<command>?key=<key>", which the program catches and answers by running
  // zbtJsApi.onComplete(id, reply) in the page. Ids are plain numbers so that the address stays a
  // valid URL (the id sits in the port place). The key is the run's key that the program gave
  // this page as the first segment of its address ("/<key>/index.html"); the program answers
  // nothing without it.
  var pending = {};
  var nextId = 1;
  var runKey = window.location.pathname.split('/')[1] || '';
  window.zbtJsApi = {
    call: function (command, onReply) {
      var id = String(nextId++);
      if (onReply) pending[id] = onReply;
      // Through a hidden frame: the page itself never leaves, whatever the host does with the
      // address it turns away.
      var frame = document.createElement('iframe');
      frame.style.display = 'none';
      frame.src = 'zbtJsApi://report:' + id + '/' + command + '?key=' + encodeURIComponent(runKey);
      document.body.appendChild(frame);
      setTimeout(function () { frame.remove(); }, 5000);
    },
    onComplete: function (id, reply) {
      var handler = pending[id];
      delete pending[id];
      if (handler) handler(reply);
    }
  };

  function source() {
    var wanted = new URLSearchParams(window.location.search).get('source');
    if (wanted === 'bridge' || wanted === 'file') return wanted;
    return navigator.userAgent.indexOf('QtWebEngine') >= 0 ? 'bridge' : 'file';
  }

  function el(tag, text, className) {
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }

  function svg(tag, attributes, text) {
    var node = document.createElementNS(SVG, tag);
    Object.keys(attributes || {}).forEach(function (key) { node.setAttribute(key, attributes[key]); });
    if (text !== undefined) node.textContent = String(text);
    return node;
  }

  function clock(seconds) {
    var s = Math.max(0, Math.floor(Number(seconds) || 0));
    var m = Math.floor(s / 60);
    s %= 60;
    return (m < 10 ? '0' : '') + m + ':' + (s < 10 ? '0' : '') + s;
  }

  function asArray(value) { return Array.isArray(value) ? value : []; }
  function asObject(value) { return value && typeof value === 'object' && !Array.isArray(value) ? value : {}; }

  // The activity type of a movement: a type the report lists whose name the movement's name is or
  // starts with (followed by the subject), so that a type with spaces of its own stays whole;
  // otherwise the text before the first separator.
  function typeOf(movementName) {
    var name = movementName === undefined || movementName === null ? '' : String(movementName);
    for (var i = 0; i < knownTypes.length; ++i) {
      var type = knownTypes[i];
      if (name === type || name.indexOf(type + SUBJECT_SEPARATOR) === 0) return type;
    }
    var cut = name.indexOf(SUBJECT_SEPARATOR);
    return cut < 0 ? name : name.substring(0, cut);
  }

  function learnTypes(teaching) {
    var types = Object.keys(asObject(asObject(teaching.activityType).activityMap));
    asArray(teaching.participation).forEach(function (group) {
      types = types.concat(Object.keys(asObject(asObject(group).summary)));
      asArray(asObject(group).activityList).forEach(function (a) {
        if (typeof asObject(a).type === 'string') types.push(a.type);
      });
    });
    knownTypes = types.filter(function (type, i) { return type && types.indexOf(type) === i; })
      .sort(function (a, b) { return b.length - a.length; });
  }

  // A score of 0 or below was never given.
  function scoreText(score) {
    return Number(score) > 0 ? score : UNSCORED;
  }

  function colourOf(names, name) {
    var index = names.indexOf(name);
    if (index < 0) { names.push(name); index = names.length - 1; }
    return COLOURS[index % COLOURS.length];
  }

  function row(cells) {
    var tr = document.createElement('tr');
    cells.forEach(function (cell) {
      var td = el('td', cell && cell.nodeType ? null : cell);
      if (cell && cell.nodeType) td.appendChild(cell);
      tr.appendChild(td);
    });
    return tr;
  }

  function fillHead(report) {
    ['course', 'title', 'lecturer', 'class', 'school', 'evaluator', 'units', 'createTime'].forEach(function (key) {
      document.getElementById(key).textContent = report[key] === undefined ? '' : String(report[key]);
    });
    if (report.course) document.title = String(report.course);
  }

  // The lesson as one bar: each segment a coloured block as wide as its time, the activities as
  // a thinner bar below it.
  function drawTimeline(segments, target) {
    var width = 940, barY = 10, barH = 34, moveY = 54, moveH = 18;
    var end = 0;
    segments.forEach(function (s) {
      end = Math.max(end, (Number(s.ticktime) || 0) + (Number(s.ticklen) || 0));
      asArray(s.movementlist).forEach(function (m) {
        end = Math.max(end, (Number(m.ticktime) || 0) + (Number(m.ticklen) || 0));
      });
    });
    if (end <= 0) end = 1;
    var scale = width / end;
    var chart = svg('svg', { width: width + 20, height: 100, viewBox: '0 0 ' + (width + 20) + ' 100', 'class': 'timeline' });
    segments.forEach(function (s) {
      var x = 10 + (Number(s.ticktime) || 0) * scale;
      var w = Math.max(1, (Number(s.ticklen) || 0) * scale);
      var block = svg('rect', { x: x, y: barY, width: w, height: barH, fill: colourOf(segmentColours, s.name), 'class': 'segment' });
      block.appendChild(svg('title', {}, (s.name || UNNAMED) + ' ' + clock(s.ticktime) + ' ' + (s.tickper || 0) + '%'));
      chart.appendChild(block);
      if (w > 40) chart.appendChild(svg('text', { x: x + 4, y: barY + 22, fill: '#fff', 'font-size': 13 }, s.name || UNNAMED));
      asArray(s.movementlist).forEach(function (m) {
        var mx = 10 + (Number(m.ticktime) || 0) * scale;
        var mw = Math.max(1, (Number(m.ticklen) || 0) * scale);
        var type = typeOf(m.name);
        var bar = svg('rect', { x: mx, y: moveY, width: mw, height: moveH, fill: colourOf(typeColours, type), 'class': 'movement', 'data-type': type });
        bar.appendChild(svg('title', {}, m.name + ' ' + clock(m.ticktime) + ' ' + (m.tickper || 0) + '%'));
        chart.appendChild(bar);
        if (mw > 40) chart.appendChild(svg('text', { x: mx + 4, y: moveY + 13, fill: '#fff', 'font-size': 11 }, m.name));
      });
    });
    chart.appendChild(svg('text', { x: 10, y: 92, 'font-size': 12, fill: '#555' }, '00:00'));
    chart.appendChild(svg('text', { x: width + 10, y: 92, 'font-size': 12, fill: '#555', 'text-anchor': 'end' }, clock(end)));
    target.appendChild(chart);
  }

  // A pie of {name, value} parts; the legend lists each part with its share. typeOfPart, when
  // given, names the activity type whose colour a part takes (and marks the part with it).
  function drawPie(parts, names, target, typeOfPart) {
    parts = parts.filter(function (p) { return p.value > 0; });
    var total = parts.reduce(function (sum, p) { return sum + p.value; }, 0);
    if (total <= 0) { target.appendChild(el('p', '无数据', 'empty')); return; }
    var r = 80, cx = 90, cy = 90, lineH = 18;
    var height = Math.max(180, parts.length * lineH + 10);
    var chart = svg('svg', { width: 400, height: height, viewBox: '0 0 400 ' + height, 'class': 'pie' });
    var angle = -Math.PI / 2;
    parts.forEach(function (p, i) {
      // The rest of the lesson is no activity type: a grey of its own, unmarked.
      var key = p.rest ? null : typeOfPart ? typeOfPart(p.name) : p.name;
      var colour = p.rest ? REST_COLOUR : colourOf(names, key);
      var slice;
      if (parts.length === 1) {
        slice = svg('circle', { cx: cx, cy: cy, r: r, fill: colour });
      } else {
        var next = angle + 2 * Math.PI * p.value / total;
        var large = next - angle > Math.PI ? 1 : 0;
        var d = 'M' + cx + ',' + cy + ' L' + (cx + r * Math.cos(angle)) + ',' + (cy + r * Math.sin(angle)) +
          ' A' + r + ',' + r + ' 0 ' + large + ' 1 ' + (cx + r * Math.cos(next)) + ',' + (cy + r * Math.sin(next)) + ' Z';
        slice = svg('path', { d: d, fill: colour });
        angle = next;
      }
      slice.setAttribute('class', 'slice');
      // Parts of one type (with different subjects) share a colour; the white edge keeps them apart.
      slice.setAttribute('stroke', '#fff');
      if (typeOfPart && !p.rest) slice.setAttribute('data-type', key);
      slice.appendChild(svg('title', {}, p.name + ' ' + p.value + '%'));
      chart.appendChild(slice);
      var swatch = svg('rect', { x: 190, y: 8 + i * lineH, width: 12, height: 12, fill: colour });
      if (typeOfPart && !p.rest) swatch.setAttribute('data-type', key);
      chart.appendChild(swatch);
      chart.appendChild(svg('text', { x: 208, y: 18 + i * lineH, 'class': 'legend' },
        (p.name || UNNAMED) + '  ' + p.value + '%'));
    });
    target.appendChild(chart);
  }

  function sumByName(items) {
    var sums = {}, order = [];
    items.forEach(function (item) {
      var name = item.name === undefined ? '' : String(item.name);
      if (!(name in sums)) { sums[name] = 0; order.push(name); }
      sums[name] += Number(item.tickper) || 0;
    });
    order.sort();
    return order.map(function (name) { return { name: name, value: sums[name] }; });
  }

  function fillStructure(structure) {
    var segments = asArray(structure);
    var body = document.querySelector('#segments tbody');
    var timeline = document.getElementById('timeline');
    if (!segments.length) {
      timeline.appendChild(el('p', '本节课没有记录课堂结构', 'empty'));
    } else {
      drawTimeline(segments, timeline);
    }
    var movements = [];
    segments.forEach(function (s) {
      var list = asArray(s.movementlist);
      movements = movements.concat(list);
      var names = list.map(function (m) { return m.name + '（' + clock(m.ticktime) + '，' + (m.tickper || 0) + '%）'; });
      body.appendChild(row([s.name || UNNAMED, clock(s.ticktime), clock(s.ticklen), (s.tickper || 0) + '%', names.join('、')]));
    });
    // The segments' shares are of the whole lesson: the time before the first segment is the
    // rest of it, so that the pie shows the shares the table gives.
    var segmentParts = sumByName(segments);
    var covered = segmentParts.reduce(function (sum, p) { return sum + p.value; }, 0);
    if (covered > 0 && covered < 100) segmentParts.unshift({ name: BEFORE_SEGMENTS, value: 100 - covered });
    drawPie(segmentParts, segmentColours, document.getElementById('segmentPie'));
    // The activities' shares are of the whole lesson too: the time outside them is the rest, so
    // that the legend gives the table's own figures.
    var movementParts = sumByName(movements);
    var acted = movementParts.reduce(function (sum, p) { return sum + p.value; }, 0);
    if (acted > 0 && acted < 100) movementParts.push({ name: OUTSIDE_ACTIVITIES, value: 100 - acted, rest: true });
    drawPie(movementParts, typeColours, document.getElementById('movementPie'), typeOf);
  }

  function actorName(actor) {
    var key = String(actor.number);
    if (key in SPECIAL_ACTORS) return SPECIAL_ACTORS[key];
    return key + '号' + (actor.name ? ' ' + actor.name : '');
  }

  function fillParticipation(groups) {
    var target = document.getElementById('groups');
    groups = asArray(groups);
    if (!groups.length) { target.appendChild(el('p', '本节课没有记录师生活动', 'empty')); return; }
    groups.forEach(function (group) {
      var box = el('div', null, 'group');
      box.appendChild(el('h3', group.name));
      var summary = asObject(group.summary);
      box.appendChild(el('p', Object.keys(summary).map(function (type) { return type + ' ' + summary[type] + '次'; }).join('，')));
      var activities = el('table', null, 'data activities');
      activities.appendChild(el('thead')).appendChild(row(['时间', '活动', '教师引导', '学生反馈', '板书']));
      var body = activities.appendChild(el('tbody'));
      asArray(group.activityList).forEach(function (a) {
        // The mark's drawing, in the shape of the mark panel's board (twice as wide as high).
        var drawn = boardOf(a.boardText, MARK_BOARD_WIDTH, MARK_BOARD_WIDTH / 2);
        if (drawn) drawn.setAttribute('class', 'board markBoard');
        body.appendChild(row([clock(a.timeTick), a.type, scoreText(a.teacherLeadScore), scoreText(a.studentEchoScore),
          drawn || '']));
      });
      box.appendChild(activities);
      var actors = asArray(group.actorList);
      if (actors.length) {
        var table = el('table', null, 'data actors');
        table.appendChild(el('thead')).appendChild(row(['参与者', '备注', '次数']));
        var actorBody = table.appendChild(el('tbody'));
        actors.forEach(function (actor) { actorBody.appendChild(row([actorName(actor), actor.remarks, actor.count])); });
        box.appendChild(table);
      }
      target.appendChild(box);
    });
  }

  function fillActivityTypes(data) {
    data = asObject(data);
    var counts = asObject(data.activityMap);
    var seconds = asObject(data.activitySecondMap);
    var types = Object.keys(counts);
    var body = document.querySelector('#activityTable tbody');
    var bars = document.getElementById('activityBars');
    if (!types.length) { bars.appendChild(el('p', '本节课没有记录活动类型', 'empty')); return; }
    var most = Math.max.apply(null, types.map(function (t) { return Number(counts[t]) || 0; })) || 1;
    var lineH = 26;
    var chart = svg('svg', { width: 940, height: types.length * lineH + 8, 'class': 'bars' });
    types.forEach(function (type, i) {
      var n = Number(counts[type]) || 0;
      chart.appendChild(svg('text', { x: 0, y: 18 + i * lineH, 'font-size': 13 }, type));
      chart.appendChild(svg('rect', { x: 160, y: 4 + i * lineH, width: Math.max(2, 700 * n / most), height: 18,
        fill: colourOf(typeColours, type), 'class': 'bar', 'data-type': type }));
      chart.appendChild(svg('text', { x: 166 + 700 * n / most, y: 18 + i * lineH, 'font-size': 13 }, n));
      var second = asObject(seconds[type]);
      body.appendChild(row([type, n, Object.keys(second).map(function (k) { return k + ' ' + second[k]; }).join('，')]));
    });
    bars.appendChild(chart);
  }

  function fillAssessment(assessment) {
    assessment = asObject(assessment);
    var overall = asObject(assessment.overall);
    var text = '总平均分：' + (overall.avgScore ? overall.avgScore : '未评分');
    if (overall.unEvaluatedCount) text += '，未评指标 ' + overall.unEvaluatedCount + ' 项';
    document.getElementById('overall').textContent = text;
    var body = document.querySelector('#scores tbody');
    asArray(assessment.firstClassIndicatorSuit).forEach(function (big) {
      var smalls = asArray(big.secondClassIndicatorSuit);
      if (!smalls.length) smalls = [{ name: '', score: '' }];
      smalls.forEach(function (small, i) {
        body.appendChild(row([i === 0 ? big.name : '', small.name, scoreText(small.score), i === 0 ? (big.avgScore || '—') : '']));
      });
    });
  }

  // A board text of the program ({"strokes":[{"colour","width","points":[x0,y0,...]}]}, points and
  // width as fractions of the board) drawn as SVG lines on a board of that size; null when it
  // holds no stroke. The colours are the program's own few pens; anything else draws black.
  // A crafted record must not hang the page: as the program's own boards, a text longer than
  // BOARD_TEXT is not read, and only the first BOARD_STROKES strokes with BOARD_POINTS points in
  // all (the last one cut there) are drawn; a board drawn in part says so in its corner.
  var PENS = /^#[0-9a-fA-F]{6}$/;
  var BOARD_TEXT = 1048576, BOARD_STROKES = 2000, BOARD_POINTS = 50000;
  var MARK_BOARD_WIDTH = 200;
  function boardOf(text, width, height) {
    var strokes = [];
    var tooLong = typeof text === 'string' && text.length > BOARD_TEXT;
    try {
      var board = text && !tooLong ? JSON.parse(text) : null;
      strokes = board && Array.isArray(board.strokes) ? board.strokes : [];
    } catch (e) {
      strokes = [];
    }
    var drawn = svg('svg', { width: width, height: height, viewBox: '0 0 ' + width + ' ' + height, 'class': 'board' });
    drawn.appendChild(svg('rect', { x: 0.5, y: 0.5, width: width - 1, height: height - 1, fill: '#ffffff', stroke: '#bdbdbd' }));
    var count = 0, points = 0, cut = false;
    for (var i = 0; i < strokes.length; ++i) {
      var s = strokes[i];
      if (!s || !Array.isArray(s.points) || s.points.length < 2) continue;
      if (count >= BOARD_STROKES || points >= BOARD_POINTS) { cut = true; break; }
      var room = BOARD_POINTS - points;
      var p = s.points.slice(0, 2 * room).map(Number);
      if (p.length < s.points.length - (s.points.length % 2)) cut = true;
      if (p.some(function (v) { return !isFinite(v); })) continue;
      var line = [];
      for (var j = 0; j + 1 < p.length; j += 2) line.push((p[j] * width).toFixed(1) + ',' + (p[j + 1] * height).toFixed(1));
      if (line.length === 1) line.push(line[0]);
      drawn.appendChild(svg('polyline', { points: line.join(' '), fill: 'none',
        stroke: PENS.test(String(s.colour)) ? s.colour : '#212121',
        'stroke-width': Math.max(1, (Number(s.width) || 0.006) * width).toFixed(1),
        'stroke-linecap': 'round', 'stroke-linejoin': 'round' }));
      count += 1;
      points += line.length;
    }
    if (!count && !tooLong) return null;
    if (tooLong || cut) {
      drawn.setAttribute('data-part', tooLong ? 'unread' : 'cut');
      drawn.appendChild(svg('text', { x: 6, y: height - 6, 'font-size': 12, fill: '#b03030', 'class': 'boardPart' },
        tooLong ? '板书过大, 没有画出' : '板书笔迹过多, 只画出前 ' + count + ' 笔'));
    }
    return drawn;
  }

  // The drawings of the overall evaluation: the lesson's board as a whole, then each first-level
  // item's, named.
  function fillBoards(assessment) {
    var boards = document.getElementById('overallBoards');
    var add = function (drawn, caption) {
      var figure = el('figure');
      figure.appendChild(drawn);
      figure.appendChild(el('figcaption', caption));
      boards.appendChild(figure);
    };
    var whole = boardOf(asObject(assessment.overall).boardText, 480, 200);
    if (whole) {
      whole.id = 'overallBoard';
      add(whole, '总体评价的板书');
    }
    asArray(assessment.firstClassIndicatorSuit).forEach(function (big) {
      var drawn = boardOf(big.boardText, 480, 200);
      if (drawn) add(drawn, big.name);
    });
  }

  function show(report) {
    if (!report || typeof report !== 'object') { fail('报告数据无效'); return; }
    var teaching = asObject(report.teachingAssessment);
    fillHead(report);
    learnTypes(teaching);
    fillStructure(teaching.curriculumStructure);
    fillParticipation(teaching.participation);
    fillActivityTypes(teaching.activityType);
    fillAssessment(report.curriculumAssessment);
    fillBoards(asObject(report.curriculumAssessment));
    document.getElementById('status').hidden = true;
    document.getElementById('report').hidden = false;
    document.body.setAttribute('data-state', 'shown');
  }

  function fail(message) {
    var status = document.getElementById('status');
    status.textContent = message;
    status.className = 'error';
    document.body.setAttribute('data-state', 'failed');
  }

  function start() {
    if (source() === 'bridge') {
      var close = document.getElementById('close');
      close.hidden = false;
      close.addEventListener('click', function () { window.zbtJsApi.call('CloseRequested'); });
      window.zbtJsApi.call('GetReportData', function (reply) {
        if (reply && reply.success === 1) show(reply.reportdata);
        else fail('未能读取报告数据');
      });
      return;
    }
    fetch('reportjson/index.json', { cache: 'no-store' })
      .then(function (response) {
        if (!response.ok) throw new Error(String(response.status));
        return response.json();
      })
      .then(show, function () { fail('未能读取报告数据'); });
  }

  start();
})();
