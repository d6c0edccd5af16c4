// The private X server (Xvfb, on a display number it picks itself) and the session bus each
// test's world runs on, with the X connection the tests read windows and pixels through.

import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { stopChild, track } from './processes.mjs';
import { X11Connection } from './x11.mjs';

export async function startXvfb() {
  // -displayfd: the server picks a free display number itself and writes it once it listens.
  const child = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    }),
  );
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const number = await new Promise((resolveNumber, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${stderr}`)), 15_000);
    child.stdio[3].setEncoding('utf8').on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolveNumber(Number(text.trim()));
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(new Error(`cannot run Xvfb (Debian package xvfb): ${error.message}`));
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}: ${stderr}`));
    });
  });
  const x11 = await X11Connection.open(number);
  return {
    number,
    display: `:${number}`,
    x11,
    async stop() {
      x11.close();
      await stopChild(child);
    },
  };
}

// The services a session bus starts on demand: the system's, less a keyring (a Secret Service
// answers on a test's bus only where the test started one, unlocked with its own password).
const systemServices = '/usr/share/dbus-1/services';
const isKeyringService = (name) => /secret|keyring/i.test(name);

function sessionBusConfig(dir) {
  const services = join(dir, 'bus-services');
  mkdirSync(services, { recursive: true });
  let names = [];
  try {
    names = readdirSync(systemServices);
  } catch {
    // none installed
  }
  for (const name of names.filter((entry) => entry.endsWith('.service') && !isKeyringService(entry))) {
    copyFileSync(join(systemServices, name), join(services, name));
  }
  const config = join(dir, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  return config;
}

// `env`: the bus's own environment, and so of the services it starts (a settings store writes
// into the HOME it is given); the runner's by default.
export async function startSessionBus(dir, env = process.env) {
  const child = track(
    spawn('dbus-daemon', [`--config-file=${sessionBusConfig(dir)}`, '--nofork', '--nopidfile', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env,
    }),
  );
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const address = await new Promise((resolveAddress, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`dbus-daemon did not start: ${stderr}`)), 15_000);
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolveAddress(text.trim());
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(new Error(`cannot run dbus-daemon: ${error.message}`));
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`dbus-daemon exited with ${code}: ${stderr}`));
    });
  });
  return { address, stop: () => stopChild(child) };
}
