// Connects an independent TDS client (tedious) to the ERP stand-in program in each of its
// encryption modes (and its default, which offers encryption as SQL Server does) and runs the
// queue query, as a plain batch and through sp_executesql; checks that a refused login is worded
// in the language tedious asks for (us_english) and that the server answers TDS 7.3 when told to.
// Usage: node check-standin-tls.js <path of erp-standin>
// Prints one line per case and a closing "N passed, N failed"; exits 1 when a case failed.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Connection, Request, TYPES } = require('tedious');

const program = process.argv[2];
const login = { user: 'sa', password: 'Tls#Check-密码1' };
const database = 'KEL92_TLS';
const content = '您好，加密连接';
const queueQuery = 'select top 1 * from oa_sms where billstate=0 and sendtimes<4 order by smsid asc';
const parameterisedQuery =
  'select top 1 * from oa_sms where billstate=@billstate and sendtimes<@sendtimes order by smsid asc';
// Bounds for waiting on a program or a connection; a case that waits longer has failed.
const waitBoundMs = 60000;
// Every stand-in still running ends with this script, however it ends.
const running = new Set();
process.on('exit', () => running.forEach((child) => child.kill('SIGKILL')));

// `mode` null leaves --encrypt out: the stand-in's default.
function startStandin(mode, extra = []) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'muhe-tedious-'));
  const certificate = path.join(data, 'certificate.pem');
  const child = spawn(program, [
    '--data', data, '--login', `${login.user}:${login.password}`, '--account-db', database,
    '--enqueue', `db=${database};mobile=13800000000;content=${content}`,
    ...(mode === null ? [] : ['--encrypt', mode]), '--tls-cert-out', certificate, ...extra,
  ], { stdio: ['ignore', 'pipe', 'inherit'] });
  running.add(child);
  child.once('exit', () => running.delete(child));
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('erp-standin did not start')), waitBoundMs);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`erp-standin ended with ${code}`)));
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /listening on 127\.0\.0\.1:(\d+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        resolve({ child, data, certificate, port: Number(match[1]) });
      }
    });
  });
}

function stopStandin(standin) {
  return new Promise((resolve) => {
    standin.child.once('exit', () => {
      fs.rmSync(standin.data, { recursive: true, force: true });
      resolve();
    });
    standin.child.kill('SIGTERM');
  });
}

function connect(standin, encrypt, password = login.password) {
  const options = {
    port: standin.port, database, encrypt, connectTimeout: waitBoundMs, requestTimeout: waitBoundMs,
    trustServerCertificate: false, serverName: 'localhost',
  };
  if (encrypt && fs.existsSync(standin.certificate))
    options.cryptoCredentialsDetails = { ca: fs.readFileSync(standin.certificate) };
  const connection = new Connection({
    server: '127.0.0.1',
    authentication: { type: 'default', options: { userName: login.user, password } },
    options,
  });
  let tls = null;
  connection.on('secure', (socket) => { tls = socket; });
  return new Promise((resolve, reject) => {
    // A connection the server drops before the login is done reports it as an error event.
    connection.on('error', reject);
    connection.on('connect', (error) => (error ? reject(error) : resolve({ connection, tls: () => tls })));
    connection.connect();
  });
}

function run(connection, sql, parameters) {
  return new Promise((resolve, reject) => {
    const rows = [];
    const request = new Request(sql, (error) => (error ? reject(error) : resolve(rows)));
    for (const [name, type, value] of parameters || [])
      request.addParameter(name, type, value);
    request.on('row', (columns) => rows.push(Object.fromEntries(columns.map((c) => [c.metadata.colName, c.value]))));
    if (parameters)
      connection.execSql(request);
    else
      connection.execSqlBatch(request);
  });
}

function describeTls(socket) {
  if (!socket)
    return 'in clear';
  const certificate = socket.getPeerCertificate();
  return `${socket.getProtocol()} ${socket.getCipher().name}, certificate CN=${certificate.subject.CN} ` +
    `verified=${socket.authorized}`;
}

async function queueCase(mode, encrypt) {
  const standin = await startStandin(mode);
  try {
    const { connection, tls } = await connect(standin, encrypt);
    try {
      const plain = await run(connection, queueQuery);
      const parameterised = await run(connection, parameterisedQuery,
        [['billstate', TYPES.Int, 0], ['sendtimes', TYPES.Int, 4]]);
      for (const rows of [plain, parameterised]) {
        if (rows.length !== 1 || rows[0].content !== content)
          throw new Error(`unexpected rows ${JSON.stringify(rows)}`);
      }
      if (encrypt !== (tls() !== null))
        throw new Error(`encryption ${encrypt ? 'asked for' : 'not asked for'} but ${describeTls(tls())}`);
      return `queue row read (batch and sp_executesql), ${describeTls(tls())}`;
    } finally {
      connection.close();
    }
  } finally {
    await stopStandin(standin);
  }
}

// A wrong password: SQL Server words error 18456 in the language of the login (tedious: us_english).
async function wrongPasswordCase() {
  const standin = await startStandin(null);
  try {
    try {
      const { connection } = await connect(standin, true, 'wrong');
      connection.close();
    } catch (error) {
      if (!/Login failed for user 'sa'\./.test(error.message))
        throw new Error(`unexpected refusal: ${error.message}`);
      return `refused: ${error.message}`;
    }
    throw new Error('the login was accepted');
  } finally {
    await stopStandin(standin);
  }
}

// SQL Server 2008 R2 answers TDS 7.3 to a client that asks for 7.4, and the client goes on in 7.3.
async function tds73Case() {
  const standin = await startStandin(null, ['--tds-version', '7.3']);
  try {
    const { connection } = await connect(standin, true);
    try {
      const rows = await run(connection, queueQuery);
      const version = connection.config.options.tdsVersion;
      if (version !== '7_3_B' || rows.length !== 1 || rows[0].content !== content)
        throw new Error(`TDS ${version}, rows ${JSON.stringify(rows)}`);
      return `LOGINACK TDS ${version}, queue row read`;
    } finally {
      connection.close();
    }
  } finally {
    await stopStandin(standin);
  }
}

async function refusedCase(mode, encrypt) {
  const standin = await startStandin(mode);
  try {
    try {
      const { connection } = await connect(standin, encrypt);
      connection.close();
    } catch (error) {
      return `refused: ${error.message}`;
    }
    throw new Error('the connection was accepted');
  } finally {
    await stopStandin(standin);
  }
}

async function main() {
  if (!program) {
    console.error('usage: node check-standin-tls.js <erp-standin>');
    process.exit(2);
  }
  const cases = [
    ['default (encryption offered), client encrypt=true', () => queueCase(null, true)],
    ['default (encryption offered), client encrypt=false', () => queueCase(null, false)],
    ['wrong password, us_english', () => wrongPasswordCase()],
    ['--tds-version 7.3', () => tds73Case()],
    ['--encrypt off, client encrypt=false', () => queueCase('off', false)],
    ['--encrypt off, client encrypt=true', () => refusedCase('off', true)],
    ['--encrypt on, client encrypt=true', () => queueCase('on', true)],
    ['--encrypt on, client encrypt=false', () => queueCase('on', false)],
    ['--encrypt required, client encrypt=true', () => queueCase('required', true)],
    ['--encrypt required, client encrypt=false', () => refusedCase('required', false)],
  ];
  let passed = 0;
  let failed = 0;
  for (const [name, check] of cases) {
    try {
      console.log(`PASS ${name}: ${await check()}`);
      ++passed;
    } catch (error) {
      console.log(`FAIL ${name}: ${error.stack || error}`);
      ++failed;
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
