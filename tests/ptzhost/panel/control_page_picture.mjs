// Makes docs/ptzhost-web.png, the picture of ptzhost's control page in the
// README: camsim with two cameras on TCP, ptzhost driving both with --web,
// a few controls used (a pan held, a preset stored, an inquiry), a gamepad
// shown as connected, in headless chromium.
//
//   node control_page_picture.mjs OUT.png   (PTZHOST, CAMSIM, NPM_PREFIX in the environment;
//                                            scripts/web_pictures runs it)
import { launchBrowser, loadPuppeteer, openPanel, press, sleep, startRig } from './web_session.mjs';

const out = process.argv[2] || 'docs/ptzhost-web.png';
const { PTZHOST, CAMSIM, NPM_PREFIX } = process.env;
const rig = await startRig({ camsim: CAMSIM, ptzhost: PTZHOST, cameras: 2, camsimWeb: false });
const session = await launchBrowser(loadPuppeteer(NPM_PREFIX));
try {
  const page = await openPanel(session.browser, rig.url, { width: 1200, height: 820 });
  await page.evaluate(() => {
    navigator.getGamepads = () => [{ id: 'Xbox Wireless Controller', connected: true, axes: [0, 0, 0, 0], buttons: [] }];
  });
  await page.click('#store-1');
  let letGo = await press(page, '#pad', 0.8, 0.35);
  await sleep(1200);
  await letGo();
  await page.click('#store-2');
  await page.type('#line', 'inquire pan-tilt-position');
  await page.click('#line-form button');
  await sleep(600);
  await page.select('#camera', '2');
  letGo = await press(page, '#zoom', 0.85, 0.5);
  await sleep(800);
  await letGo();
  await page.click('#recall-1');
  await sleep(400);
  letGo = await press(page, '#pad', 0.3, 0.7);
  await sleep(700);
  await page.screenshot({ path: out });
  await letGo();
  await sleep(300);
} finally {
  await session.close();
  await rig.host.stop('SIGTERM');
  await rig.cam.stop('SIGTERM');
}
