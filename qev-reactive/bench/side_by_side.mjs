// The shapes of qev_reactive_bench on a JavaScript signal library, and the
// report that sets both side by side. Run through side_by_side.sh.
//
//   node side_by_side.mjs peer <seconds per shape>     one round of the peer, JSON on stdout
//   node side_by_side.mjs report <round files...>      the table of all rounds
//
// A round file holds {"ours": <benchmark JSON>, "peer": <output of "peer">}.
import { readFileSync } from 'node:fs';

// label, row of qev_reactive_bench, shape of the peer below, goal (ours / peer)
//
// Both sides build each shape with the same owners (an owner on our side is
// an effect scope on the peer's):
// - fan-out: the signal outside any scope, the N effects in one scope;
// - chain: the 1,000 signals and 999 effects in one scope;
// - diamond: the top signal outside, the two inner signals and three effects
//   in one scope;
// - batch: the signal outside, its effect in a scope;
// - churn, child: each round makes one parent scope and 10,000 child scopes
//   in it, each with a signal and an effect; the children are disposed one by
//   one, then the parent (all timed);
// - churn, detached: the same 10,000 scopes at the top level, no parent;
// - dispose, one owner: the signal outside, the N effects in one scope,
//   disposed at once (only the disposal timed);
// - dispose, owner by owner: the signal outside, each of the N effects in a
//   scope of its own, children of one parent scope made for the round; the
//   children are disposed one by one (timed), then the parent (untimed).
const ROWS = [
  ['1 signal -> 100 effects, per write', 'broad_fan_out/100', 'fan_out/100', 0.5],
  ['1 signal -> 1,000 effects, per write', 'broad_fan_out/1000', 'fan_out/1000', 0.5],
  ['1 signal -> 10,000 effects, per write', 'broad_fan_out/10000', 'fan_out/10000', 0.5],
  ['chain of 1,000, per write', 'deep_chain', 'chain', 0.5],
  ['diamond, per write', 'diamond', 'diamond', 0.5],
  ['1,000 writes in one batch', 'batched_writes', 'batch', 0.5],
  ['10,000 child owners, create + dispose', 'owner_churn/detached:0', 'churn/child', 0.5],
  ['10,000 detached owners, create + dispose', 'owner_churn/detached:1', 'churn/detached', 0.5],
  ['dispose 1,000 effects, one owner', 'dispose_readers/1000', 'dispose/1000', 0.7],
  ['dispose 10,000 effects, one owner', 'dispose_readers/10000', 'dispose/10000', 0.7],
  ['dispose 50,000 effects, one owner', 'dispose_readers/50000', 'dispose/50000', 0.7],
  ['dispose 1,000 effects, owner by owner', 'dispose_reader_owners/1000', 'dispose_each/1000', 0.7],
  ['dispose 10,000 effects, owner by owner', 'dispose_reader_owners/10000', 'dispose_each/10000', 0.7],
  ['dispose 50,000 effects, owner by owner', 'dispose_reader_owners/50000', 'dispose_each/50000', 0.7],
];

const now = () => Number(process.hrtime.bigint());

// Mean time of one `step` over `seconds` (after a warm-up of a tenth of it).
function timeSteps(seconds, step) {
  const budget = seconds * 1e9;
  for (let t0 = now(); now() - t0 < budget / 10;) step();
  let iterations = 0;
  const t0 = now();
  let elapsed = 0;
  for (let chunk = 1; elapsed < budget; chunk *= 2) {
    for (let i = 0; i < chunk; ++i) step();
    iterations += chunk;
    elapsed = now() - t0;
  }
  return elapsed / iterations;
}

// Mean time of `timed` over `seconds` of it, `untimed` set up before each
// and `teardown` (untimed) after each.
function timeWithSetup(seconds, untimed, timed, teardown = () => {}) {
  const budget = seconds * 1e9;
  for (let spent = 0; spent < budget / 10;) {
    const state = untimed();
    const t0 = now();
    timed(state);
    spent += now() - t0;
    teardown(state);
  }
  let spent = 0;
  let iterations = 0;
  while (spent < budget) {
    const state = untimed();
    const t0 = now();
    timed(state);
    spent += now() - t0;
    teardown(state);
    iterations += 1;
  }
  return spent / iterations;
}

async function peer(seconds) {
  const { signal, effect, effectScope, startBatch, endBatch } = await import('alien-signals');
  const out = {};

  for (const n of [100, 1000, 10000]) {
    const source = signal(0);
    let sum = 0;
    const stop = effectScope(() => {
      for (let i = 0; i < n; ++i) effect(() => { sum += source(); });
    });
    let v = 0;
    out[`fan_out/${n}`] = timeSteps(seconds, () => source(++v));
    stop();
    if (sum === 0) throw new Error('fan-out did not run');
  }

  {
    const chain = [];
    const stop = effectScope(() => {
      for (let i = 0; i < 1000; ++i) chain.push(signal(0));
      for (let i = 0; i + 1 < chain.length; ++i) {
        const from = chain[i];
        const to = chain[i + 1];
        effect(() => { to(from()); });
      }
    });
    let v = 0;
    out.chain = timeSteps(seconds, () => chain[0](++v));
    if (chain[chain.length - 1]() !== v) throw new Error('chain did not propagate');
    stop();
  }

  {
    const top = signal(0);
    let seen = 0;
    const stop = effectScope(() => {
      const left = signal(0);
      const right = signal(0);
      effect(() => { left(top() + 1); });
      effect(() => { right(top() * 2); });
      effect(() => { seen = left() + right(); });
    });
    let v = 0;
    out.diamond = timeSteps(seconds, () => top(++v));
    stop();
    if (seen === 0) throw new Error('diamond did not run');
  }

  {
    const source = signal(0);
    let runs = 0;
    const stop = effectScope(() => {
      effect(() => { source(); ++runs; });
    });
    let v = 0;
    out.batch = timeSteps(seconds, () => {
      startBatch();
      for (let i = 0; i < 1000; ++i) source(++v);
      endBatch();
    });
    stop();
    if (runs < 2) throw new Error('batch did not run');
  }

  // Owners are effect scopes; children of one scope or top-level ones.
  const churnOne = () => {
    const s = signal(1);
    let seen = 0;
    effect(() => { seen += s(); });
    return seen;
  };
  out['churn/child'] = timeSteps(seconds, () => {
    const scopes = [];
    const parent = effectScope(() => {
      for (let i = 0; i < 10000; ++i) scopes.push(effectScope(churnOne));
    });
    for (const stop of scopes) stop();
    parent();
  });
  out['churn/detached'] = timeSteps(seconds, () => {
    const scopes = [];
    for (let i = 0; i < 10000; ++i) scopes.push(effectScope(churnOne));
    for (const stop of scopes) stop();
  });

  // N effects reading a signal that survives them, disposed at once (one
  // scope) or owner by owner (a scope of its own for each effect, children of
  // one parent scope).
  {
    const source = signal(0);
    let sum = 0;
    for (const n of [1000, 10000, 50000]) {
      out[`dispose/${n}`] = timeWithSetup(seconds, () => effectScope(() => {
        for (let i = 0; i < n; ++i) effect(() => { sum += source(); });
      }), (stop) => stop());
      out[`dispose_each/${n}`] = timeWithSetup(seconds, () => {
        const stops = new Array(n);
        const parent = effectScope(() => {
          for (let i = 0; i < n; ++i) {
            stops[i] = effectScope(() => { effect(() => { sum += source(); }); });
          }
        });
        return { stops, parent };
      }, ({ stops }) => { for (const stop of stops) stop(); }, ({ parent }) => parent());
    }
  }
  process.stdout.write(JSON.stringify(out));
}

const fmt = (ns) => (ns >= 1e6 ? `${(ns / 1e6).toFixed(3)} ms` : ns >= 1e4 ? `${(ns / 1e3).toFixed(1)} us` : `${ns.toFixed(0)} ns`);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function report(files) {
  const rounds = files.map((f) => JSON.parse(readFileSync(f, 'utf8')));
  const toNs = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };
  const lines = [];
  lines.push(`${rounds.length} alternating rounds; times per iteration (min / median); ratio = qev ÷ peer`);
  lines.push('');
  const head = ['shape', 'qev min', 'qev median', 'peer min', 'peer median', 'ratio min', 'ratio median', 'goal'];
  const table = [head];
  for (const [label, ours, theirs, goal] of ROWS) {
    const a = [];
    const b = [];
    const r = [];
    for (const round of rounds) {
      const row = round.ours.benchmarks.find((x) => x.name === ours && x.run_type !== 'aggregate');
      const p = round.peer[theirs];
      if (!row || p === undefined) continue;
      const t = row.real_time * toNs[row.time_unit];
      a.push(t);
      b.push(p);
      r.push(t / p);
    }
    if (a.length === 0) {
      table.push([label, 'missing', '', '', '', '', '', '']);
      continue;
    }
    // The min ratio is that of the two minima (the least disturbed runs);
    // the median is the median of the rounds' ratios.
    const ratioMin = Math.min(...a) / Math.min(...b);
    const ratioMed = median(r);
    const mark = ratioMin <= goal && ratioMed <= goal ? '' : '  (over)';
    table.push([label, fmt(Math.min(...a)), fmt(median(a)), fmt(Math.min(...b)), fmt(median(b)),
      ratioMin.toFixed(2), ratioMed.toFixed(2), `<= ${goal}${mark}`]);
  }
  const widths = head.map((_, i) => Math.max(...table.map((row) => row[i].length)));
  for (const row of table) {
    lines.push(row.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join('  '));
  }
  console.log(lines.join('\n'));
}

const [mode, ...args] = process.argv.slice(2);
if (mode === 'peer') {
  await peer(Number(args[0] ?? 0.5));
} else if (mode === 'report') {
  report(args);
} else {
  console.error('usage: side_by_side.mjs peer <seconds> | report <round files...>');
  process.exit(2);
}
