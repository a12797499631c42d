// Report cards as the tools' JSON gives them, one object per controller:
// its messages, the rules it broke and the advice it was given, each with
// its count, first example and how to fix it, and the faults it met.
// Shared by the tools' pages; served at /cards.js.
import { element } from './range.js';

const seconds = (ms) => (ms / 1000).toFixed(3);
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// One controller's card: { controller, messages, rules_broken, times_broken,
// advice_rules, advice_times, rules: [{ rule, severity, count, first:
// { time_ms, bytes, detail }, advice }], faults: { name: count } }.
export function reportCard(c) {
    const card = element('div', { class: 'report-card' });
    const broken = c.rules_broken ?? 0;
    const advised = c.advice_rules ?? 0;
    const parts = [];
    if (broken > 0) {
        parts.push(`${plural(broken, 'rule')} broken, ${plural(c.times_broken, 'time')}`);
    }
    if (advised > 0) {
        parts.push(`advice on ${plural(advised, 'rule')}, ${plural(c.advice_times, 'time')}`);
    }
    const verdict = parts.length === 0 ? 'clean' : parts.join('; ');
    const title = element('h3');
    title.append(element('span', { class: 'mono' }, c.controller ?? '?'),
        document.createTextNode(`: ${c.messages ?? 0} messages, `),
        element('span', { class: broken === 0 ? 'ok' : 'bad' }, verdict));
    card.append(title);
    if ((c.rules ?? []).length > 0) {
        const table = element('table', { 'aria-label': `rules for ${c.controller ?? 'this controller'}` });
        const head = element('tr');
        for (const h of ['rule', 'severity', 'times', 'first at (s)', 'bytes', 'what was wrong', 'how to fix']) {
            head.append(element('th', {}, h));
        }
        table.append(head);
        for (const r of c.rules) {
            const tr = element('tr');
            tr.append(element('td', { class: 'mono' }, r.rule), element('td', {}, r.severity ?? 'breach'),
                element('td', {}, String(r.count)),
                element('td', { class: 'mono' }, seconds(r.first?.time_ms ?? 0)),
                element('td', { class: 'bytes' }, r.first?.bytes ?? ''), element('td', {}, r.first?.detail ?? ''),
                element('td', {}, r.advice ?? ''));
            table.append(tr);
        }
        // A phone scrolls the table, not the page.
        const rules = element('div', { class: 'rules', tabindex: '0', role: 'region',
            'aria-label': `rules broken by ${c.controller ?? 'this controller'}` });
        rules.append(table);
        card.append(rules);
    }
    const faults = Object.entries(c.faults ?? {});
    if (faults.length > 0) {
        card.append(element('p', { class: 'muted' }, `faults met: ${faults.map(([f, n]) => `${f} ${n}`).join(', ')}`));
    }
    return card;
}

// The cards of a list (or of one object) into container, replacing what was there.
export function drawReportCards(container, cards) {
    const list = Array.isArray(cards) ? cards : [cards];
    container.replaceChildren(...list.map(reportCard));
}
