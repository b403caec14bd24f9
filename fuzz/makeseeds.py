#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/: real examples of what each reader is given.

Run again after changing an example; the files it writes are kept in the repository. Files
named crash-* or regress-* (inputs a fuzz run found, kept once mended) are left alone.
"""
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, examples):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    for data in examples:
        if isinstance(data, str):
            data = data.encode("utf-8")
        name = "seed-" + hashlib.sha1(data).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


# The gateway's answers to a send and to a balance query.
write("gatewayanswer", [
    '{"status":"0","balance":"1234","list":[{"mid":"100001","mobile":"13800138000","result":"0"}]}',
    '{"status":"0","balance":1234,"list":[{"mid":1,"mobile":"13800138000","result":"8"}]}',
    '{"status":"0","balance":"0.50","list":[{"result":"0"},{"result":"15"}]}',
    '{"status":"0","balance":"12"}',
    '{"status":"34"}',
    '{"status":3,"message":"\\u8d26\\u53f7\\u9519\\u8bef"}',
    '{"status":"0","list":[1,"x",{"result":null}],"balance":true}',
    '{"status":"0","list":[{"mobile":"138"}]}',
    '{"status":"0","balance":{"left":[1,2,{"a":[]}]}}',
    '<html><body>502 Bad Gateway</body></html>',
    '[[[["status"]]]]',
    '',
    # Nested deeper than any stack holds when parsed by recursion (a crash once).
    '{"status":"0","balance":' + '[' * 200000,
])

# Version files of the update site.
write("versionfile", [
    '{"version":"31","title":"2026070101","content":"增加：\\n1.发送失败自动重试\\n修正：\\n详见 https://www.muhe.example/v31",'
    '"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}',
    '{"version":30,"title":"2026061501","content":"当前版本"}',
    '{"version":"3.1","title":"x","content":"y"}',
    '{"version":"31","title":12,"content":null}',
    '{"version":"-2147483649","title":"","content":""}',
    '{"version":"31","title":"t","content":"c","sha256":42}',
    '<html>version not found</html>',
    '["version"]',
    '{"version":"31","title":' + '[' * 200000,
])

# Release notes: keywords set in bold, web addresses made links.
write("updatenotes", [
    "增加：\n1.发送失败自动重试\n增加：\n短信助理正式版发布！\n优化：更快\n未知\n详见 https://example.com/v31 。",
    "访问www.muhe.example. 或 http://a.example/x?y=1&z=(2)), xhttp://no.example\r\nhttps://\n",
    "file:///etc/passwd javascript:alert(1) HTTP://UPPER.example/ WWW.Upper.example",
    " ".join("https://example.com/%d" % i for i in range(50)),
    "正式版发布！正式版发布！\r修正：\r\n修正：",
    # Many different release lines, some inside others: each is looked for in the whole text.
    "\n".join("%d正式版发布！" % i for i in range(2000)),
])


# SNTP: our transmit time, our receive time, then the datagram.
def ntp(seconds, fraction=0):
    return struct.pack(">II", seconds & 0xFFFFFFFF, fraction)


def datagram(first, stratum, ref, originate, receive, transmit):
    return (bytes([first, stratum, 6, 0xEC]) + b"\0" * 8 + ref + ntp(receive[0]) +
            originate + ntp(*receive) + ntp(*transmit))


sent = ntp(3_990_000_000, 0x80000000)
back = ntp(3_990_000_001)
write("sntpreply", [
    sent + back + datagram(0x24, 2, b"GPS\0", sent, (3_990_000_000, 5), (3_990_000_000, 9)),
    sent + back + datagram(0x24, 0, b"RATE", sent, (0, 0), (0, 0)),
    sent + back + datagram(0xE4, 16, b"\0\0\0\0", sent, (3_990_000_000, 1), (3_990_000_000, 2)),
    sent + back + datagram(0x23, 1, b"LOCL", sent, (3_990_000_000, 1), (3_990_000_000, 2)),
    sent + back + datagram(0x24, 1, b"PPS\0", sent, (0, 0), (3_990_000_000, 2)),
    sent + back + datagram(0x24, 1, b"PPS\0", sent, (100_000, 0), (100_000, 1)),
    sent + back + b"\x24\x01short",
])

# config.ini beside the programs.
write("inifile", [
    "[Other]\r\nMoreSoft=0\r\nSoft_ID=1\r\n",
    "\ufeff[Other]\nMoreSoft = $1F\n; comment\nSoft_ID=\"2\"\n\n[Endpoints]\nSite=https://www.muhe.example\n"
    "Gateway=http://127.0.0.1:8080/smsv2\n",
    "[other]\r\nsoft_id=0x10\r\n[Other]\r\nSoft_ID=3",
    "Soft_ID=4\n[Other\n]\n#Soft_ID=5\n[ Other ]\nSoft_ID",
    "",
    "[Erp]\r\nEncrypt=requset\r\nLoginTimeout=abc\r\n[Dispatch]\r\nRowsPerVisit=-5\r\nMaxRate=fast\r\nInFlight=257\r\n"
    "[Endpionts]\r\nGateway=ftp://x\r\n[ServerAliases]\r\nERPSRV=10.0.0.5,1433\r\nERPSRV\\SQL2008=h\\SQL2008\r\n"
    "BAD=h,0\r\n[Endpoints]\r\nTimeServer=[::1]:123\r\nSite=https://[::1]:8443/x\r\nStray\r\n",
])

# service-status.json, which the service keeps in its folder and --status reads.
write("servicestatus", [
    '{"pid": 1234, "state": "running", "since": "2026-06-15 08:00:00", "updated": "2026-06-15 08:01:00",'
    ' "status": "账套：总公司 状态：已启动服务(发送中)剩余(99)条", "balance": "99",'
    ' "unreachable": ["短信网关"], "day": "2026-06-15",'
    ' "accounts": [{"id": 1, "name": "总公司", "sent": 3, "failed": 1}, {"id": 2, "name": "分公司", "sent": 0}],'
    ' "lastSuccess": {"time": "2026-06-15 08:00:30", "account": "总公司", "mobile": "13800000001", "reason": ""},'
    ' "lastFailure": {"time": "2026-06-15 08:00:40", "account": "总公司", "mobile": "13800000002",'
    ' "reason": "余额不足"}, "startFailures": 0, "lastStartFailure": {}}',
    '{"state": "start failed", "startFailures": 4, "lastStartFailure": {"time": "t", "reason": "连接数据库失败！"}}',
    '{"accounts": [1, "x", {"id": "9999999999999", "sent": -1}], "unreachable": [1, null, "a"]}',
    '{"pid": "not a number", "accounts": {}}',
    '[]',
    '',
])

# Journal and error-log fields: account, number, content, remark, split by U+001E.
write("logline", [
    utf16("沐禾总公司\u001e13800138000\u001e您的订单已发货\u001e"),
    utf16("账套\r\n伪造\u001e138\t00\u001e内容\x00\x1b[31m\u0085\u2028\u001e[Microsoft][ODBC]\r\nline two"),
    utf16("\ud800 lone surrogate\u001e\udfff\u001e\u001e"),
    # Daily files as the journal writes them: a mark before every line, CR LF.
    b"".join(b"\xff\xfe" + utf16(line + "\r\n") for line in [
        "状态：成功[1]\t类别：发短信\t时间：2026-06-15 08:00:00\t账套：总公司\t号码：13800138000\t内容：您的订单已发货\t说明：",
        "状态：失败[2]\t类别：发短信\t时间：2026-06-15\t账套：分公司\t号码：139\t内容：a\\r\\nb\t说明：余额不足",
        "[2026-06-15 08:30:05] [S_10001] [0_-1_0] 连接失败",
    ]),
    b"\xff\xfe\xff\xfe" + utf16("状态：提醒[3]\t类别：\t时间：\t账套：\t号码：\t内容：\t说明：\r") + b"\n\x00x",
])


# ODBC columns: type byte, then SQLGetData answers (code, indicator, count, bytes).
def answer(code, indicator, payload):
    return bytes([code]) + struct.pack("<iH", indicator, len(payload)) + payload


write("odbccolumn", [
    bytes([4]) + answer(0, 10, utf16("沐禾短信")),
    bytes([4]) + answer(1, 70000, utf16("a" * 200)) + answer(1, -4, utf16("b" * 50)) + answer(0, 20, utf16("c" * 10)),
    bytes([3]) + answer(1, 40000, b"\x01" * 300) + answer(0, 8, b"\x02" * 8) + answer(2, 0, b""),
    bytes([0]) + answer(0, 4, struct.pack("<i", 42)),
    bytes([1]) + answer(0, -1, b""),
    bytes([2]) + answer(3, 0, b""),
    bytes([5]) + answer(1, 3, utf16("\ud83d")) + answer(0, 2, utf16("\ude00")),
    # varchar of code page 936 as the server keeps it: the euro sign, a reserved cell (0xA6D9), a
    # user-defined one, Chinese, and a lead byte cut off at the end of a chunk.
    bytes([0x86]) + answer(0, 10, b"\x80" b"5\xa6\xd9\xaa\xa1\xd6\xd0\xce\xc4"),
    bytes([0x86]) + answer(1, 40000, b"\xd6" * 301) + answer(0, 3, b"\xd0ab"),
    # A decimal key as its exact text.
    bytes([0x48]) + answer(0, 8, utf16("-12.0000")),
])

# SQL Server Browser's answers for one instance (SVR_RESP).
def browser(text, size=None):
    data = text.encode("latin-1")
    return bytes([5]) + struct.pack("<H", len(data) if size is None else size) + data

write("sqlbrowser", [
    browser("ServerName;ERPSRV;InstanceName;SQL2008;IsClustered;No;Version;10.50.6000.34;tcp;1433;;"),
    browser("ServerName;ERPSRV;InstanceName;OTHER;IsClustered;No;Version;15.0.2000.5;tcp;50000;;"
            "ServerName;ERPSRV;InstanceName;SQL2008;IsClustered;No;Version;10.50.6000.34;np;\\\\ERPSRV\\pipe;;"),
    browser("ServerName;ERPSRV;InstanceName;SQL2008;tcp;99999;;"),
    browser("ServerName;ERPSRV;InstanceName;SQL2008;tcp;1433;;", size=4000),
    bytes([5, 0xff]),
])


# TDS client messages for the ERP stand-in: kind byte, then the payload.
def all_headers():
    transaction = struct.pack("<IHQI", 18, 2, 0, 1)
    return struct.pack("<I", 4 + len(transaction)) + transaction


def login7(host, user, password, app, server, language, database):
    fields = [host, user, password, app, server, "", "ODBC", language, database]
    fixed = 94
    data = b""
    offsets = b""
    for i, text in enumerate(fields):
        raw = utf16(text)
        if i == 2:
            raw = bytes(((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5) for b in raw)
        if i == 5:  # extension block
            offsets += struct.pack("<HH", 0, 0)
            continue
        offsets += struct.pack("<HH", fixed + len(data), len(text))
        data += raw
    offsets += b"\0" * 6 + struct.pack("<HHHHHHI", 0, 0, 0, 0, 0, 0, 0)
    head = struct.pack("<IIIIII", 0, 0x74000004, 4096, 7, 1234, 0) + bytes([0xE0, 0x03, 0, 0]) + struct.pack("<iI", 0, 0x804)
    body = head + offsets
    assert len(body) == fixed, len(body)
    message = body + data
    return message[:0] + struct.pack("<I", len(message)) + message[4:]


def nvarchar_param(name, text, output=False):
    raw = utf16(text)
    return (bytes([len(name)]) + utf16(name) + bytes([1 if output else 0]) + bytes([0xE7]) +
            struct.pack("<H", 8000) + b"\x04\x08\xd0\x00\x00" + struct.pack("<H", len(raw)) + raw)


def int_param(name, value, output=False):
    return bytes([len(name)]) + utf16(name) + bytes([1 if output else 0, 0x26, 4, 4]) + struct.pack("<i", value)


def rpc_by_id(proc_id, params):
    return all_headers() + struct.pack("<HHH", 0xFFFF, proc_id, 0) + b"".join(params)


def rpc_by_name(name, params):
    return all_headers() + struct.pack("<H", len(name)) + utf16(name) + struct.pack("<H", 0) + b"".join(params)


def prelogin(encryption):
    options = [(0x00, b"\x09\x00\x00\x00\x00\x00"), (0x01, bytes([encryption])), (0x02, b"\x00"),
               (0x03, b"\x00\x00\x00\x01"), (0x04, b"\x00")]
    offset = 5 * len(options) + 1
    table, data = b"", b""
    for token, value in options:
        table += bytes([token]) + struct.pack(">HH", offset + len(data), len(value))
        data += value
    return table + b"\xff" + data


write("erptds", [
    bytes([4]) + prelogin(0x00),
    bytes([4]) + prelogin(0x01),
    bytes([4]) + prelogin(0x02),
    bytes([0]) + login7("ws01", "sa", "Secret#1", "muhe-sms", "127.0.0.1", "us_english", "erp_sys"),
    bytes([0]) + login7("", "", "", "", "", "", ""),
    bytes([1]) + rpc_by_id(10, [nvarchar_param("", "select top 1 smsid,mobile,content from oa_sms where billstate=0"
                                                    " and sendtimes<4 and smsid>@P1 order by smsid"),
                                nvarchar_param("", "@P1 int"), int_param("@P1", 0)]),
    bytes([1]) + rpc_by_id(13, [int_param("@handle", 0, True), nvarchar_param("", "@P1 nvarchar(4000)"),
                                nvarchar_param("", "select 1 where @P1 = N'x'"), nvarchar_param("", "x")]),
    bytes([1]) + rpc_by_name("oa_mysms", [int_param("@iFlag", 1), int_param("@iTbid", 42)]) + b"\x80" +
    struct.pack("<HHH", 0xFFFF, 15, 0) + int_param("", 1),
    bytes([2]) + all_headers() + utf16("SET NOCOUNT ON; use erp_001; select name from xt_sysinfo"),
    bytes([2]) + all_headers() + utf16("BEGIN TRAN\nexec oa_mysms @iFlag=1, @iTbid=7\nIF @@TRANCOUNT > 0 COMMIT"),
    bytes([3]) + all_headers() + struct.pack("<H", 5) + b"\0\0",
    bytes([3]) + all_headers() + struct.pack("<H", 7) + b"\0\x01",
])


# The bytes of a connection to the ERP stand-in: a byte that picks the cut into reads and the
# size bound, then TDS packets, each message cut into packets of at most `size` bytes.
def packets(kind, payload, size=4096):
    chunk = size - 8
    pieces = [payload[i:i + chunk] for i in range(0, len(payload), chunk)] or [b""]
    out = b""
    for number, piece in enumerate(pieces):
        last = number == len(pieces) - 1
        out += struct.pack(">BBHHBB", kind, 1 if last else 0, 8 + len(piece), 0, number + 1, 0) + piece
    return out


batch = all_headers() + utf16("SET NOCOUNT ON; use erp_001; select name from xt_sysinfo")
write("tdspackets", [
    bytes([7]) + packets(0x12, prelogin(0x00)),
    bytes([200]) + packets(0x10, login7("ws01", "sa", "Secret#1", "muhe-sms", "127.0.0.1", "us_english",
                                         "erp_sys")),
    bytes([31]) + packets(0x01, batch, size=len(batch) // 2 + 8),
    bytes([1]) + packets(0x12, prelogin(0x01)) + packets(0x10, login7("", "", "", "", "", "", "")) +
    packets(0x03, rpc_by_name("oa_mysms", [int_param("@iFlag", 1), int_param("@iTbid", 42)]), size=512),
    bytes([0x80]) + packets(0x0E, all_headers() + struct.pack("<H", 5) + b"\0\0") + packets(0x06, b""),
])

# T-SQL as the programs and tests send it to the ERP stand-in.
write("erpsql", [utf16(s) for s in [
    "select top 1 smsid, mobile, content from dbo.oa_sms where billstate = 0 and sendtimes < 4 order by smsid",
    "SELECT sysinfoid, [name], isnull(dbname, N'') FROM xt_sysinfo WITH (NOLOCK) ORDER BY sysinfoid;",
    "DECLARE @r int; EXEC @r = oa_mysms @iFlag = 1, @iTbid = 42; SELECT @r",
    "create table t (a nvarchar(max), b varchar(20)); create trigger tr after insert on t begin "
    "update t set b = 'x''y'; end; insert into t values (N'沐禾', 'a')",
    "select (select top 2 a from t) x, @@VERSION, @@TRANCOUNT -- comment\n/* block */ select 'unclosed",
    "IF @@TRANCOUNT > 0 COMMIT TRAN; SET XACT_ABORT ON USE [erp 002] ROLLBACK",
    "select \"quoted name\", [unclosed",
]])
