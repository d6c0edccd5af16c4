// Certificates for TLS tests, made with openssl in a folder of the test's own: a CA of the
// test's and server certificates for 127.0.0.1 that it signs, self-signed ones, an expired one
// and one for another name, and client certificates. Nothing is added to the machine's trust
// store.

import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function openssl(args, cwd) {
  return execFileSync('openssl', args, { cwd, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
}

// The SHA-256 fingerprint of a PEM certificate, as colon-separated upper-case hex pairs.
export function fingerprint(pemFile) {
  return new X509Certificate(readFileSync(pemFile)).fingerprint256;
}

export function sha256Hex(pemFile) {
  const der = new X509Certificate(readFileSync(pemFile)).raw;
  return createHash('sha256').update(der).digest('hex');
}

export function makeCertificateFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'zelnory-certificates-'));
  let serial = 0;
  const files = (name) => ({ cert: join(folder, `${name}.crt`), key: join(folder, `${name}.key`) });
  const extensions = (name, san) => {
    const path = join(folder, `${name}.ext`);
    writeFileSync(path, `subjectAltName=${san}\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n`);
    return path;
  };
  const certs = {
    folder,
    // A CA of the test's own: { cert, key }.
    ca(name = 'test-ca') {
      const out = files(name);
      openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '30',
        '-subj', `/CN=Zelnory Test CA ${name}`, '-keyout', out.key, '-out', out.cert,
        '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], folder);
      return out;
    },
    // A server certificate for `san` (default IP:127.0.0.1), signed by `ca` or self-signed;
    // `days` negative makes one that has already expired.
    server(name, { ca, san = 'IP:127.0.0.1', cn = '127.0.0.1', days = 30 } = {}) {
      const out = files(name);
      const ext = extensions(name, san);
      openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-subj', `/CN=${cn}/O=Zelnory tests ${name}`,
        '-keyout', out.key, '-out', join(folder, `${name}.csr`)], folder);
      const csr = join(folder, `${name}.csr`);
      if (days >= 0) {
        const signer = ca ? ['-CA', ca.cert, '-CAkey', ca.key] : ['-key', out.key];
        openssl(['x509', '-req', '-in', csr, ...signer, '-set_serial', String(1000 + ++serial), '-days', String(days),
          '-extfile', ext, '-out', out.cert], folder);
      } else {
        // only `openssl ca` takes dates in the past
        const config = join(folder, 'ca.cnf');
        writeFileSync(join(folder, 'index.txt'), '');
        writeFileSync(join(folder, 'serial'), `${(0x1000 + ++serial).toString(16)}\n`);
        writeFileSync(config, `[ca]\ndefault_ca = test\n[test]\ndatabase = ${folder}/index.txt\nnew_certs_dir = ${folder}\n` +
          `serial = ${folder}/serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\norganizationName = optional\n`);
        const signer = ca ? ['-cert', ca.cert, '-keyfile', ca.key] : ['-selfsign', '-keyfile', out.key];
        openssl(['ca', '-batch', '-notext', '-config', config, '-in', csr, ...signer, '-startdate', stamp((days - 30) * 86400),
          '-enddate', stamp(days * 86400), '-extfile', ext, '-out', out.cert], folder);
      }
      return out;
    },
    // A client certificate signed by `ca`, for ttyd's -A: the certificate and its key apart,
    // both in one PEM file, the key protected by `passphrase`, and a PKCS#12 bundle protected
    // by it.
    client(name, { ca, passphrase = 'unused' }) {
      const out = files(name);
      const ext = join(folder, `${name}.ext`);
      writeFileSync(ext, 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=clientAuth\n');
      const csr = join(folder, `${name}.csr`);
      openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-subj', `/CN=Zelnory test client ${name}`,
        '-keyout', out.key, '-out', csr], folder);
      openssl(['x509', '-req', '-in', csr, '-CA', ca.cert, '-CAkey', ca.key, '-set_serial', String(2000 + ++serial),
        '-days', '30', '-extfile', ext, '-out', out.cert], folder);
      const pem = join(folder, `${name}-with-key.pem`);
      writeFileSync(pem, readFileSync(out.cert, 'utf8') + readFileSync(out.key, 'utf8'));
      const protectedKey = join(folder, `${name}-protected.key`);
      openssl(['pkcs8', '-topk8', '-in', out.key, '-out', protectedKey, '-passout', `pass:${passphrase}`], folder);
      const p12 = join(folder, `${name}.p12`);
      openssl(['pkcs12', '-export', '-in', out.cert, '-inkey', out.key, '-out', p12, '-passout', `pass:${passphrase}`], folder);
      return { ...out, pem, protectedKey, p12, passphrase };
    },
    // A software token (SoftHSM) of the test's own holding `client`'s certificate and key, the
    // key behind `pin`; the program finds it through the SoftHSM module p11-kit registers, with
    // SOFTHSM2_CONF from `env` pointing at this token's folder.
    token(client, { label = 'Zelnory Test Token', pin, object = 'zelnory-client' }) {
      // each token in a SoftHSM of its own: the program sees this one only
      const own = mkdtempSync(join(folder, 'softhsm-'));
      const tokens = join(own, 'tokens');
      mkdirSync(tokens);
      const conf = join(own, 'softhsm2.conf');
      writeFileSync(conf, `directories.tokendir = ${tokens}\nobjectstore.backend = file\nlog.level = ERROR\n`);
      const env = { ...process.env, SOFTHSM2_CONF: conf, GNUTLS_PIN: pin, GNUTLS_SO_PIN: `so-${pin}` };
      const run = (command, args) => execFileSync(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
      run('softhsm2-util', ['--init-token', '--free', '--label', label, '--pin', pin, '--so-pin', `so-${pin}`]);
      const url = `pkcs11:token=${encodeURIComponent(label)}`;
      run('p11tool', ['--login', '--write', '--load-privkey', client.key, '--label', object, '--id', '01', url]);
      run('p11tool', ['--login', '--write', '--load-certificate', client.cert, '--label', object, '--id', '01', url]);
      return { label, pin, object, env: { SOFTHSM2_CONF: conf } };
    },
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
  return certs;
}

// openssl's time form, YYYYMMDDHHMMSSZ, `offset` seconds from now.
function stamp(offset) {
  return new Date(Date.now() + offset * 1000).toISOString().replace(/[-:T]/g, '').slice(0, 14) + 'Z';
}
