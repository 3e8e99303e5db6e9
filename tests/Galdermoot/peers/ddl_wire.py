#!/usr/bin/env python3
"""Independent peer of the back-end client's wire format: the declaration encoding of values
and the remote-call framing, written apart from the C++ side so that a declaration or framing
fault there shows up as a disagreement with this file.

Command line (exit 0 on success, 2 with one line on stderr for bad input, 1 when selftest fails):
  ddl_wire.py [--latin1] decode-request HEX
      HEX is a whole message, its u32 length prefix included (spaces allowed). Prints one JSON
      object: {"protocol": n, "callId": n, "method": n, "name": "...", "args": [...]}.
  ddl_wire.py [--latin1] encode-response PROTOCOL METHOD CALLID JSON
      JSON is {"return": value, "outs": [...]} ("return" absent or null for a method without
      one). Prints the HEX (upper case, no spaces) of the success response, length prefix
      included.
  ddl_wire.py [--latin1] encode-response PROTOCOL METHOD CALLID --error CODE
      Prints the HEX of an error response carrying CODE (decimal or 0x...). METHOD must still
      be a known method; it is not written, an error response has no method id.
  ddl_wire.py [--latin1] encode-request PROTOCOL METHOD CALLID JSON
      JSON is the list of arguments. The notification protocol flows from the back end to the
      client, so a test of the receiving side needs requests written for it.
  ddl_wire.py selftest
  --latin1 selects the connection encoding 0 (strings travel in ISO 8859-1); default is UTF-8.
  Log lines that the sender would write (string cut, bad character) go to stderr.

JSON mapping of the types:
  bool                      true / false
  int8 .. uint64, qresult   integer (qresult unsigned, 0 .. 0xFFFFFFFF)
  double, float             number; "NaN", "Infinity", "-Infinity" for the non-finite values
  datetime                  {"year", "month", "day", "hour", "minute", "second"} (the packed
                            fields; only the bit widths are checked, 0 is the cleared date)
  string, stationurl        string; null for the count 0 (a receiver leaves its string as it was)
  buffer, buffertail        hex string
  variant                   {"type": "none"|"int64"|"double"|"bool"|"string"|"datetime"|
                            "uint64", "value": v} (value null for "none")
  list<T> (qvector, qlist)  JSON list
  map<K,V>                  list of [key, value] pairs, in wire order
  record                    object keyed by the declared field names
  any (a Data holder)       {"type": name, "fields": {...}} for a class known here (Data,
                            PublicData, PrivateData, HovAuthenticationLoginCustomData,
                            and Gathering in any<Gathering,string>);
                            {"type": name, "bytes": hex} otherwise,
                            the bytes being the fields after the block's inner count

Protocols known: 10 ticket granting, 11 secure connection, 14 notification (one-way),
16 simple authentication (no methods, below), 25 account management; the services' 101
user-generated content, 55 player statistics, 21 matchmaking and 50 its extension, 29 account
look-up, 49 platform actions and rewards, 102 video-sharing authorisation (the game's ids of
the services whose id their owner chooses), 53 user storage, 51 title storage, 3 NAT
traversal (both ways) and 36 tracking.

Module API: Reader / Writer (little-endian byte streams), Codec (encode(type, value, writer),
decode(type, reader); type names as in the tables below), write_protocol_id / read_protocol_id,
encode_request / decode_request / encode_response / encode_error_response / decode_response,
and PROTOCOLS {id: (name, {method id: Method})}.

Decisions where the wire rules leave room:
- Decoders check what a correct writer produces, more strictly than a receiver reads: a bool
  byte other than 0 or 1, a string without its final NUL (or, in UTF-8, with a NUL inside), a
  holder block whose inner count is not its size - 4 or whose fields do not fill it, an escaped
  protocol id below 127, and bytes left after the last value are all reported as errors.
- A string's length is its UTF-8 byte count; a cut keeps the first 65534 bytes.
- In Latin-1 the count stays the UTF-8 length + 1; the bytes after the converted text's NUL
  are written as zeros. Only one- and two-byte UTF-8 sequences convert; any other empties the
  text and logs the bad character's index.
- Holders must hold a record; an empty holder has no wire form here.
- No method list is known for the simple-authentication protocol (16), which the client never
  calls, nor signatures for the ticket-granting methods 4 to 6: they are left out, and a
  message naming them is refused.
- The notification method is one-way: encode-response refuses it.
- Argument names are descriptive only (the wire carries none); record field names are the
  declared ones.
"""
import argparse
import json
import math
import struct
import sys
from collections import namedtuple


class WireError(Exception):
    pass


class Reader:
    def __init__(self, data, pos=0):
        self.data = bytes(data)
        self.pos = pos

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise WireError("message ends at offset %d: %d bytes needed, %d left"
                            % (self.pos, n, len(self.data) - self.pos))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def rest(self):
        return self.take(len(self.data) - self.pos)

    def at_end(self):
        return self.pos == len(self.data)


class Writer:
    def __init__(self):
        self.data = bytearray()

    def put(self, raw):
        self.data += raw

    def pack(self, fmt, value):
        self.data += struct.pack(fmt, value)


INTEGERS = {"int8": "<b", "uint8": "<B", "byte": "<B", "int16": "<h", "uint16": "<H",
            "int32": "<i", "uint32": "<I", "int64": "<q", "uint64": "<Q", "qresult": "<I"}
LIST_NAMES = ("list", "std_list", "qvector", "qlist")
MAP_NAMES = ("map", "std_map")
MAX_STRING_COUNT = 0xFFFF
VARIANT_TAGS = ["none", "int64", "double", "bool", "string", "datetime", "uint64"]
VARIANT_VALUE_TYPES = {"int64": "int64", "double": "double", "bool": "bool", "string": "string",
                       "datetime": "datetime", "uint64": "uint64"}
DATETIME_FIELDS = [("year", 26, 38), ("month", 22, 4), ("day", 17, 5), ("hour", 12, 5),
                   ("minute", 6, 6), ("second", 0, 6)]

RECORDS = {
    "ResultRange": [("m_uiOffset", "uint32"), ("m_uiSize", "uint32")],
    "PropertyVariant": [("m_ID", "uint32"), ("m_value", "variant")],
    "NotificationEvent": [("m_pidSource", "uint32"), ("m_uiType", "uint32"),
                          ("m_uiParam1", "uint32"), ("m_uiParam2", "uint32"),
                          ("m_strParam", "string"), ("m_uiParam3", "uint32")],
    "GVConnectionData": [("m_urlRegularProtocols", "stationurl"),
                         ("m_lstSpecialProtocols", "list<uint8>"),
                         ("m_urlSpecialProtocols", "stationurl")],
    "ConnectionData": [("m_StationUrl", "stationurl"), ("m_ConnectionID", "uint32")],
    "AccountData": [("m_pid", "uint32"), ("m_strName", "string"), ("m_uiGroups", "uint32"),
                    ("m_strEmail", "string"), ("m_dtCreationDate", "datetime"),
                    ("m_dtEffectiveDate", "datetime"), ("m_strNotEffectiveMsg", "string"),
                    ("m_dtExpiryDate", "datetime"), ("m_strExpiredMsg", "string")],
    "BasicAccountInfo": [("m_pidOwner", "uint32"), ("m_strName", "string")],
}
# Classes that travel in holders; the game's own ones are unknown here and pass as raw bytes.
DATA_CLASSES = {"Data": [], "PublicData": [], "PrivateData": [],
                # The publisher-account log-in's credentials (LoginEx and RegisterEx custom data).
                "HovAuthenticationLoginCustomData": [("m_strUserName", "string"), ("m_strOpaqueValue", "string"),
                                                     ("m_strPassword", "string")]}

# The service protocols' records: user-generated content (101), player statistics (55),
# matchmaking (21, 50), account look-up (29), platform actions and rewards (49). Fields the
# services leave unnamed are named here by their place.
UGC_PROPERTY = [("m_uiID", "uint32"), ("m_value", "variant")]
PLAYER_STAT_SET = [("m_playerPID", "uint32"), ("m_playerName", "string"),
                   ("m_submittedTime", "datetime"), ("m_stats", "qlist<PropertyVariant>")]
STATBOARD_HISTORY = [("m_playerPIDs", "qlist<uint32>"), ("m_boardID", "uint32"),
                     ("m_contextIDs", "qlist<uint32>"), ("m_statIDs", "qlist<uint32>"),
                     ("m_resultRange", "ResultRange"), ("m_playerStats", "qlist<PropertyVariant>"),
                     ("m_dateRanges", "qlist<DateRange>"),
                     ("m_sortCriterias", "qlist<PlayerStatSortCriteria>")]
GATHERING = [("m_idMyself", "uint32"), ("m_pidOwner", "uint32"), ("m_pidHost", "uint32"),
             ("m_uiMinParticipants", "uint16"), ("m_uiMaxParticipants", "uint16"),
             ("m_uiParticipationPolicy", "uint32"), ("m_uiPolicyArgument", "uint32"),
             ("m_uiFlags", "uint32"), ("m_uiState", "uint32"), ("m_strDescription", "string")]
RECORDS.update({
    "UGCContentProperty": UGC_PROPERTY,
    "UGCContent": [("m_contentID", "uint64"), ("m_creatorPID", "uint32"),
                   ("m_properties", "list<UGCContentProperty>")],
    "UGCContentWithMetadataBlob": [("m_contentID", "uint64"), ("m_creatorPID", "uint32"),
                                   ("m_metadataBlob", "buffer"),
                                   ("m_properties", "list<UGCContentProperty>")],
    "UGCQuery": [("m_queryID", "uint32"), ("m_range", "ResultRange"),
                 ("m_properties", "list<UGCContentProperty>")],
    "UGCPlayerStatSet": [("m_pid", "uint32"), ("m_name", "string"), ("m_timeStamp", "datetime"),
                         ("m_score", "uint64"), ("m_scoreDescriptor", "uint64")],
    "UGCPlayerRank": [("m_statSet", "UGCPlayerStatSet"), ("m_unnamed", "uint32"),
                      ("m_rank", "uint32"), ("m_score", "uint64")],
    "UGCLeaderboardResult": [("m_boardID", "uint64"), ("m_rows", "list<UGCPlayerRank>")],
    "UGCStatboardResult": [("m_boardID", "uint64"), ("m_rows", "list<UGCPlayerStatSet>")],
    "PlayerStatUpdate": [("m_boardID", "uint32"), ("m_contextIDs", "qlist<uint32>"),
                         ("m_stats", "qlist<PropertyVariant>")],
    "PlayerStatSortCriteria": [("m_sortStatID", "uint32"), ("m_sortOrder", "uint32")],
    "StatboardQuery": [("m_boardID", "uint32"), ("m_contextIDs", "qlist<uint32>"),
                       ("m_resetFrequency", "uint32"), ("m_statIDs", "qlist<uint32>"),
                       ("m_sortCriterias", "qlist<PlayerStatSortCriteria>")],
    "LeaderboardQuery": [("m_boardID", "uint32"), ("m_contextID", "uint32"),
                         ("m_resetFrequency", "uint32"), ("m_statIDs", "qlist<uint32>")],
    "LeaderboardQuery2": [("m_boardID", "uint32"), ("m_contextID", "uint32"),
                          ("m_resetFrequency", "uint32"), ("m_statIDs", "qlist<uint32>"),
                          ("m_estimatedPIDs", "qlist<uint32>")],
    "PlayerStatSet": PLAYER_STAT_SET,
    "StatboardResult": [("m_boardID", "uint32"), ("m_contextID", "uint32"),
                        ("m_resetFrequency", "uint32"), ("m_playerStatSets", "qlist<PlayerStatSet>"),
                        ("m_defaultStatValues", "qlist<PropertyVariant>")],
    "PlayerRank": [("m_playerStatSet", "PlayerStatSet"), ("m_rankStatus", "uint32"),
                   ("m_rank", "uint32"), ("m_score", "variant")],
    "LeaderboardResult": [("m_boardID", "uint32"), ("m_contextID", "uint32"),
                          ("m_resetFrequency", "uint32"),
                          ("m_leaderboardTotalPlayerCount", "uint32"),
                          ("m_playerRanks", "qlist<PlayerRank>")],
    "DateRange": [("m_startingDatetime", "datetime"), ("m_endingDatetime", "datetime")],
    "StatboardHistoryQuery": STATBOARD_HISTORY,
    "StatboardHistoryAggregatedQuery": STATBOARD_HISTORY + [("m_filterOption", "uint32")],
    "LeaderboardHistoryQuery": [("m_playerPIDs", "qlist<uint32>"), ("m_boardID", "uint32"),
                                ("m_contextID", "uint32"), ("m_resultRange", "ResultRange"),
                                ("m_dateRanges", "qlist<DateRange>"), ("m_filterOption", "uint32")],
    "PopulationStatQuery": [("m_boardID", "uint32"), ("m_contextID", "uint32"),
                            ("m_statIDs", "qlist<uint32>")],
    "PopulationStatResult": [("m_boardID", "uint32"), ("m_contextID", "uint32"),
                             ("m_statID", "uint32"), ("m_sum", "double"), ("m_average", "double"),
                             ("m_standardDeviation", "double")],
    "ParticipantDetails": [("m_idParticipant", "uint32"), ("m_strName", "string"),
                           ("m_strMessage", "string")],
    "Invitation": [("m_idGathering", "uint32"), ("m_idGuest", "uint32"), ("m_strMessage", "string")],
    "GatheringStats": [("m_pidParticipant", "uint32"), ("m_uiFlags", "uint32"),
                       ("m_lstValues", "std_list<float>")],
    "DeletionEntry": [("m_idGathering", "uint32"), ("m_pid", "uint32"), ("m_uiReason", "uint32")],
    "GatheringURLs": [("m_gid", "uint32"), ("m_lstStationURLs", "std_list<stationurl>")],
    "ExternalAccount": [("m_accountType", "uint32"), ("m_id", "string"), ("m_username", "string")],
    "HovAccountStatus": [("m_basicStatus", "uint32"), ("m_missingRequiredInformations", "bool"),
                         ("m_recoveringPassword", "bool"), ("m_pendingDeactivation", "bool")],
    "HovAccount": [("m_hovAccountId", "string"), ("m_username", "string"), ("m_password", "string"),
                   ("m_status", "HovAccountStatus"), ("m_email", "string"),
                   ("m_dateOfBirth", "datetime"), ("m_gender", "uint32"), ("m_countryCode", "string"),
                   ("m_optIn", "bool"), ("m_thirdPartyOptIn", "bool"), ("m_firstName", "string"),
                   ("m_lastName", "string"), ("m_preferredLanguage", "string"),
                   ("m_externalAccounts", "qvector<ExternalAccount>")],
    "TOS": [("m_localeCode", "string"), ("m_content", "string"), ("m_storingInfoQuestion", "string")],
    "TOSEx": [("m_localeCode", "string"), ("m_contents", "qvector<string>"),
              ("m_storingInfoQuestion", "string")],
    "ValidationFailureReason": [("m_validationId", "uint32"), ("m_description", "string")],
    "UsernameValidation": [("m_suggestions", "qvector<string>"),
                           ("m_reasons", "qvector<ValidationFailureReason>")],
    "Country": [("m_code", "string"), ("m_name", "string")],
    "VelbyActionPlatform": [("m_platformCode", "string"), ("m_completed", "bool"),
                            ("m_text", "string")],
    "VelbyAction": [("m_code", "string"), ("m_name", "string"), ("m_text1", "string"),
                    ("m_value", "uint32"), ("m_text2", "string"),
                    ("m_platforms", "list<VelbyActionPlatform>")],
    "VelbyRewardPlatform": [("m_platformCode", "string"), ("m_purchased", "bool")],
    "VelbyReward": [("m_code", "string"), ("m_name", "string"), ("m_text1", "string"),
                    ("m_value", "uint32"), ("m_text2", "string"), ("m_text3", "string"),
                    ("m_platforms", "list<VelbyRewardPlatform>")],
    "VelbySectionContentLocalized": [("m_text1", "string"), ("m_text2", "string"),
                                     ("m_text3", "string"), ("m_text4", "string"),
                                     ("m_number", "uint32"), ("m_text5", "string"),
                                     ("m_text6", "string"), ("m_text7", "string")],
    "VelbySectionContent": [("m_text1", "string"), ("m_text2", "string"), ("m_number", "uint16"),
                            ("m_text3", "string"), ("m_localized", "VelbySectionContentLocalized")],
    "VelbySection": [("m_sectionKey", "string"), ("m_sectionName", "string"),
                     ("m_sectionType", "string"), ("m_menuTypeName", "string"),
                     ("m_contents", "list<VelbySectionContent>"), ("m_gameCode", "string"),
                     ("m_platformCode", "string")],
})
# Gatherings travel in holders too: a plain "Gathering" is read field by field, any other kind
# (a game's own, or one of the back end's) as its raw bytes.
DATA_CLASSES["Gathering"] = GATHERING


def parse_type(text):
    text = text.replace(" ", "")
    if "<" not in text:
        return (text,)
    outer, inner = text.split("<", 1)
    if not inner.endswith(">"):
        raise WireError("bad type " + text)
    inner = inner[:-1]
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(inner):
        depth += {"<": 1, ">": -1}.get(ch, 0)
        if ch == "," and depth == 0:
            parts.append(inner[start:i])
            start = i + 1
    parts.append(inner[start:])
    if outer in LIST_NAMES and len(parts) == 1:
        return ("list", parse_type(parts[0]))
    if outer in MAP_NAMES and len(parts) == 2:
        return ("map", parse_type(parts[0]), parse_type(parts[1]))
    if outer == "any":
        return ("any",)
    raise WireError("bad type " + text)


def check_int(value, fmt, what):
    if not isinstance(value, int) or isinstance(value, bool):
        raise WireError("%s: integer expected, got %r" % (what, value))
    try:
        struct.pack(fmt, value)
    except struct.error:
        raise WireError("%s: %d out of range" % (what, value))
    return value


def hex_bytes(text, what):
    if not isinstance(text, str):
        raise WireError("%s: hex string expected" % what)
    try:
        return bytes.fromhex(text)
    except ValueError:
        raise WireError("%s: bad hex %r" % (what, text[:40]))


def utf8_to_latin1(src, size, log):
    """At most size - 1 converted bytes; a bad character empties the text."""
    out, i = bytearray(), 0
    while i < len(src) and len(out) < size - 1:
        b = src[i]
        if b < 0x80:
            out.append(b)
            i += 1
        elif 0xC0 <= b <= 0xDF and i + 1 < len(src):
            out.append((b * 64 + src[i + 1] - 128) % 256)
            i += 2
        else:
            log.append("Utf8ToLatin1: Index of bad character %d, char = 0x%X" % (i, b))
            return b""
    return bytes(out)


class Codec:
    def __init__(self, latin1=False):
        self.latin1 = latin1
        self.log = []

    def encode(self, type_name, value, w, what="value"):
        self._enc(parse_type(type_name), value, w, what)

    def decode(self, type_name, r):
        return self._dec(parse_type(type_name), r)

    # --- writing
    def _enc(self, t, v, w, what):
        kind = t[0]
        if kind in INTEGERS:
            w.pack(INTEGERS[kind], check_int(v, INTEGERS[kind], what))
        elif kind == "bool":
            if not isinstance(v, bool):
                raise WireError("%s: true or false expected" % what)
            w.pack("<B", 1 if v else 0)
        elif kind == "double":
            w.pack("<d", self._double_in(v, what))
        elif kind == "float":
            w.pack("<f", self._double_in(v, what))
        elif kind == "datetime":
            w.pack("<Q", self._datetime_in(v, what))
        elif kind in ("string", "stationurl"):
            self._enc_string(v, w, what)
        elif kind == "buffer":
            raw = hex_bytes(v, what)
            w.pack("<I", len(raw))
            w.put(raw)
        elif kind == "buffertail":
            w.put(hex_bytes(v, what))
        elif kind == "variant":
            self._enc_variant(v, w, what)
        elif kind == "list":
            if not isinstance(v, list):
                raise WireError("%s: list expected" % what)
            w.pack("<I", len(v))
            for i, item in enumerate(v):
                self._enc(t[1], item, w, "%s[%d]" % (what, i))
        elif kind == "map":
            if not isinstance(v, list) or not all(isinstance(p, list) and len(p) == 2 for p in v):
                raise WireError("%s: list of [key, value] pairs expected" % what)
            w.pack("<I", len(v))
            for i, (key, val) in enumerate(v):
                self._enc(t[1], key, w, "%s[%d] key" % (what, i))
                self._enc(t[2], val, w, "%s[%d] value" % (what, i))
        elif kind == "any":
            self._enc_holder(v, w, what)
        elif kind in RECORDS:
            self._enc_fields(RECORDS[kind], v, w, what)
        else:
            raise WireError("unknown type " + kind)

    def _enc_fields(self, fields, v, w, what):
        names = [name for name, _ in fields]
        if not isinstance(v, dict) or sorted(v) != sorted(names):
            raise WireError("%s: object with the fields [%s] expected" % (what, ", ".join(names)))
        for name, ftype in fields:
            self.encode(ftype, v[name], w, what + "." + name)

    def _enc_string(self, v, w, what):
        if v is None:
            w.pack("<H", 0)
            return
        if not isinstance(v, str) or "\0" in v:
            raise WireError("%s: string without NUL expected" % what)
        try:
            raw = v.encode("utf-8")
        except UnicodeEncodeError:
            raise WireError("%s: not encodable as UTF-8" % what)
        count = len(raw) + 1
        if count > MAX_STRING_COUNT:
            self.log.append("String is too long and was truncated to 65535 bytes. "
                            "Original size: %d" % count)
            count = MAX_STRING_COUNT
        if self.latin1:
            text = utf8_to_latin1(raw, count, self.log)
        else:
            text = raw[:count - 1]
        w.pack("<H", count)
        w.put(text + bytes(count - len(text)))

    def _enc_variant(self, v, w, what):
        if not isinstance(v, dict) or v.get("type") not in VARIANT_TAGS or set(v) - {"type", "value"}:
            raise WireError("%s: {\"type\": one of %s, \"value\": v} expected"
                            % (what, "/".join(VARIANT_TAGS)))
        w.pack("<B", VARIANT_TAGS.index(v["type"]))
        if v["type"] != "none":
            self.encode(VARIANT_VALUE_TYPES[v["type"]], v.get("value"), w, what + ".value")

    def _enc_holder(self, v, w, what):
        if not isinstance(v, dict) or not isinstance(v.get("type"), str) or not v["type"]:
            raise WireError("%s: {\"type\": name, \"fields\" or \"bytes\"} expected" % what)
        block = Writer()
        if v["type"] in DATA_CLASSES and "fields" in v and set(v) == {"type", "fields"}:
            self._enc_fields(DATA_CLASSES[v["type"]], v["fields"], block, what)
        elif "bytes" in v and set(v) == {"type", "bytes"}:
            block.put(hex_bytes(v["bytes"], what + ".bytes"))
        else:
            raise WireError("%s: \"fields\" of a known class or \"bytes\" expected" % what)
        self._enc_string(v["type"], w, what + ".type")
        w.pack("<I", len(block.data) + 4)
        w.pack("<I", len(block.data))
        w.put(block.data)

    @staticmethod
    def _double_in(v, what):
        special = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}
        if isinstance(v, str) and v in special:
            return special[v]
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            raise WireError("%s: number expected" % what)
        return float(v)

    @staticmethod
    def _datetime_in(v, what):
        if not isinstance(v, dict) or sorted(v) != sorted(f for f, _, _ in DATETIME_FIELDS):
            raise WireError("%s: {year, month, day, hour, minute, second} expected" % what)
        packed = 0
        for name, shift, bits in DATETIME_FIELDS:
            field = v[name]
            if not isinstance(field, int) or isinstance(field, bool) or not 0 <= field < (1 << bits):
                raise WireError("%s.%s: %r does not fit %d bits" % (what, name, field, bits))
            packed |= field << shift
        return packed

    # --- reading
    def _dec(self, t, r):
        kind = t[0]
        if kind in INTEGERS:
            return r.unpack(INTEGERS[kind])
        if kind == "bool":
            b = r.unpack("<B")
            if b > 1:
                raise WireError("bool byte 0x%02X at offset %d is neither 0 nor 1" % (b, r.pos - 1))
            return b == 1
        if kind in ("double", "float"):
            d = r.unpack("<d" if kind == "double" else "<f")
            if math.isnan(d):
                return "NaN"
            return d if math.isfinite(d) else ("Infinity" if d > 0 else "-Infinity")
        if kind == "datetime":
            packed = r.unpack("<Q")
            return {name: (packed >> shift) & ((1 << bits) - 1)
                    for name, shift, bits in DATETIME_FIELDS}
        if kind in ("string", "stationurl"):
            return self._dec_string(r)
        if kind == "buffer":
            return r.take(r.unpack("<I")).hex().upper()
        if kind == "buffertail":
            return r.rest().hex().upper()
        if kind == "variant":
            tag = r.unpack("<B")
            if tag >= len(VARIANT_TAGS):
                raise WireError("unknown variant tag %d at offset %d" % (tag, r.pos - 1))
            name = VARIANT_TAGS[tag]
            value = None if name == "none" else self.decode(VARIANT_VALUE_TYPES[name], r)
            return {"type": name, "value": value}
        if kind == "list":
            return [self._dec(t[1], r) for _ in range(r.unpack("<I"))]
        if kind == "map":
            return [[self._dec(t[1], r), self._dec(t[2], r)] for _ in range(r.unpack("<I"))]
        if kind == "any":
            return self._dec_holder(r)
        if kind in RECORDS:
            return {name: self.decode(ftype, r) for name, ftype in RECORDS[kind]}
        raise WireError("unknown type " + kind)

    def _dec_string(self, r):
        start = r.pos
        count = r.unpack("<H")
        if count == 0:
            return None
        raw = r.take(count)
        if raw[-1] != 0:
            raise WireError("string at offset %d does not end with its NUL" % start)
        text = raw[:raw.index(0)]
        if self.latin1:
            return text.decode("latin-1")
        if len(text) != count - 1:
            raise WireError("string at offset %d holds a NUL before its end" % start)
        try:
            return text.decode("utf-8")
        except UnicodeDecodeError:
            raise WireError("string at offset %d is not UTF-8" % start)

    def _dec_holder(self, r):
        start = r.pos
        name = self._dec_string(r)
        size = r.unpack("<I")
        block = r.take(size)
        if size < 4 or struct.unpack("<I", block[:4])[0] != size - 4:
            raise WireError("holder at offset %d: inner count is not the block size - 4" % start)
        if name in DATA_CLASSES:
            inner = Reader(block, 4)
            fields = {f: self.decode(ftype, inner) for f, ftype in DATA_CLASSES[name]}
            if not inner.at_end():
                raise WireError("holder of %s at offset %d: %d bytes after its fields"
                                % (name, start, len(block) - inner.pos))
            return {"type": name, "fields": fields}
        return {"type": name, "bytes": block[4:].hex().upper()}


Method = namedtuple("Method", "id name args ret outs one_way")


def method_table(*rows):
    table = {}
    for row in rows:
        mid, name, args = row[:3]
        ret = row[3] if len(row) > 3 else None
        outs = row[4] if len(row) > 4 else []
        table[mid] = Method(mid, name, args, ret, outs, row[5] if len(row) > 5 else False)
    return table


TICKET_ANSWER = [("pidPrincipal", "uint32"), ("bufResponse", "buffer"),
                 ("oConnectionData", "GVConnectionData"), ("strReturnMsg", "string")]
REGISTER_OUTS = [("pidConnectionID", "uint32"), ("urlPublic", "stationurl")]
NEW_ACCOUNT = [("strPrincipalName", "string"), ("strKey", "string"), ("uiGroups", "uint32"),
               ("strEmail", "string")]
NAME_SEARCH_OUTS = [("plstAccounts", "list<BasicAccountInfo>")]
PID = [("idPrincipal", "uint32")]
TARGET = [("cidTarget", "uint32"), ("pidTarget", "uint32")]
BOTH_DATA = [("oPublicData", "any"), ("oPrivateData", "any")]

PROTOCOLS = {
    10: ("TicketGranting", method_table(
        (1, "Login", [("strUserName", "string")], "qresult", TICKET_ANSWER),
        (2, "LoginEx", [("strUserName", "string"), ("oCustomData", "any")], "qresult",
         TICKET_ANSWER),
        (3, "RequestTicket", [("idSource", "uint32"), ("idTarget", "uint32")], "qresult",
         [("bufResponse", "buffer")]))),
    11: ("SecureConnection", method_table(
        (1, "Register", [("vecMyURLs", "list<stationurl>")], "qresult", REGISTER_OUTS),
        (2, "RequestConnectionData", TARGET, "bool",
         [("pvecConnectionsData", "list<ConnectionData>")]),
        (3, "RequestURLs", TARGET, "bool", [("plstURLs", "list<stationurl>")]),
        (4, "RegisterEx", [("vecMyURLs", "list<stationurl>"), ("hCustomData", "any")],
         "qresult", REGISTER_OUTS))),
    14: ("Notification", method_table(
        (1, "ProcessNotificationEvent", [("oEvent", "NotificationEvent")], None, [], True))),
    16: ("SimpleAuthentication", {}),
    25: ("AccountManagement", method_table(
        (1, "CreateAccount", NEW_ACCOUNT, "qresult"),
        (2, "DeleteAccount", PID),
        (3, "DisableAccount", PID + [("dtUntil", "datetime"), ("strMessage", "string")],
         "qresult"),
        (4, "ChangePassword", [("strNewKey", "string")], "bool"),
        (5, "TestCapability", [("uiCapability", "uint32")], "bool"),
        (6, "GetName", PID, None, [("strName", "string")]),
        (7, "GetAccountData", [], "qresult", [("oAccountData", "AccountData")]),
        (8, "GetPrivateData", [], "bool", [("oData", "any")]),
        (9, "GetPublicData", PID, "bool", [("oData", "any")]),
        (10, "GetMultiplePublicData", [("lstPrincipals", "list<uint32>")], "bool",
         [("oData", "list<any>")]),
        (11, "UpdateAccountName", [("strName", "string")], "qresult"),
        (12, "UpdateAccountEmail", [("strName", "string")], "qresult"),
        (13, "UpdateCustomData", BOTH_DATA, "qresult"),
        (14, "FindByNameRegex", [("uiGroups", "uint32"), ("strRegex", "string"),
                                 ("resultRange", "ResultRange")], None, NAME_SEARCH_OUTS),
        (15, "UpdateAccountExpiryDate", PID + [("dtExpiry", "datetime"),
                                               ("strExpiredMessage", "string")]),
        (16, "UpdateAccountEffectiveDate", PID + [("dtEffectiveFrom", "datetime"),
                                                  ("strNotEffectiveMessage", "string")]),
        (17, "UpdateStatus", [("strStatus", "string")]),
        (18, "GetStatus", PID, None, [("strStatus", "string")]),
        (19, "GetLastConnectionStats", PID, None,
         [("dtLastSessionLogin", "datetime"), ("dtLastSessionLogout", "datetime"),
          ("dtCurrentSessionLogin", "datetime")]),
        (20, "ResetPassword", [], "bool"),
        (21, "CreateAccountWithCustomData", NEW_ACCOUNT + BOTH_DATA),
        (22, "RetrieveAccount", [], None, [("oAccountData", "AccountData")] + BOTH_DATA),
        (23, "UpdateAccount", [("strKey", "string"), ("strEmail", "string")] + BOTH_DATA),
        (24, "ChangePasswordByGuest", [("strPrincipalName", "string"), ("strEmail", "string"),
                                       ("strKey", "string")]),
        (25, "FindByNameLike", [("uiGroups", "uint32"), ("strLike", "string"),
                                ("resultRange", "ResultRange")], None, NAME_SEARCH_OUTS),
        (26, "CustomCreateAccount", NEW_ACCOUNT + [("oAuthData", "any")], None,
         [("pid", "uint32")]))),
}

CONTENT_ID = [("contentID", "uint64")]
UGC_QUERY = [("query", "UGCQuery")]
PLAYER_STATS_QUERIES = [("queries", "qlist<LeaderboardQuery>")]
LEADERBOARDS = [("results", "qlist<LeaderboardResult>")]
STATBOARDS = [("results", "qlist<StatboardResult>")]
GATHERING_ANY = [("anyGathering", "any<Gathering,string>")]
GATHERING_LIST = [("lstGathering", "std_list<any<Gathering,string>>")]
GID_MESSAGE = [("idGathering", "uint32"), ("strMessage", "string")]
GID_PRINCIPALS_MESSAGE = [("idGathering", "uint32"), ("lstPrincipals", "std_list<uint32>"),
                          ("strMessage", "string")]
TEXT_RANGE = [("resultRange", "ResultRange")]
GID = [("idGathering", "uint32")]
ACCOUNT_AND_REASONS = [("hovAccount", "HovAccount"),
                       ("failedReasons", "qvector<ValidationFailureReason>")]
REASONS = [("failedReasons", "qvector<ValidationFailureReason>")]
TOS_ARGS = [("countryCode", "string"), ("languageCode", "string"), ("htmlVersion", "bool")]
NAMES_TO_IDS = [("Usernames", "std_list<string>")], [("HovAccountIDs", "std_map<string,string>")]
IDS_TO_NAMES = [("HovAccountIds", "std_list<string>")], [("Usernames", "std_map<string,string>")]
PRESENCE = [("HovAccountIDs", "std_list<string>")], [("UserPresence", "std_map<string,bool>")]
VELBY_LIST = [("first", "uint32"), ("count", "uint32"), ("sortKey", "string"),
              ("locale", "string"), ("platformCode", "string"), ("gameCode", "string")]
VELBY_IDENTITY = [("locale", "string"), ("platformCode", "string"), ("gameCode", "string")]
ACCESS_TOKEN = [("accessToken", "string"), ("lifetime", "uint32"), ("stamp", "datetime"),
                ("developerKey", "string"), ("extra", "string")]

PROTOCOLS.update({
    # User-generated content: no fixed id, the game's is 101. Method 9 is never sent by the
    # client (no arguments known); its answer is one 32-bit value.
    101: ("UserGeneratedContent", method_table(
        (1, "SearchContent", UGC_QUERY, None, [("contents", "list<UGCContent>")]),
        (2, "UploadMetadata", [("properties", "list<UGCContentProperty>"),
                               ("metadataBlob", "buffer"), ("contentID", "uint64")], None,
         [("contentID", "uint64")]),
        (3, "PublishContent", CONTENT_ID),
        (4, "GetMetadata", CONTENT_ID, None, [("content", "UGCContent")]),
        (5, "GetMetadataBlob", CONTENT_ID, None, [("metadataBlob", "buffer")]),
        (6, "IncrementDownloadCount", CONTENT_ID),
        (7, "ReportContent", CONTENT_ID + [("reportFlag", "uint32")]),
        (8, "RateContent", CONTENT_ID + [("rating", "uint32")]),
        (9, "Method9", [], None, [("value", "uint32")]),
        (10, "WriteLeaderboardStats", CONTENT_ID + [("score", "uint64"),
                                                    ("scoreDescriptor", "uint64")]),
        (11, "ReadLeaderboardByRanks", CONTENT_ID + [("firstRank", "uint32"),
                                                     ("rankCount", "uint32")], None,
         [("results", "list<UGCLeaderboardResult>")]),
        (12, "ReadStatboardByPlayers", CONTENT_ID + [("principals", "list<uint32>")], None,
         [("results", "list<UGCStatboardResult>")]),
        (13, "GetMetadataAndBlobs", [("contentIDs", "list<uint64>")], None,
         [("contents", "list<UGCContentWithMetadataBlob>")]),
        (14, "SearchContentWithBlobs", UGC_QUERY, None,
         [("contents", "list<UGCContentWithMetadataBlob>")]))),
    # Player statistics: no fixed id, the game's is 55.
    55: ("PlayerStats", method_table(
        (1, "WriteStats", [("playerStatUpdates", "qlist<PlayerStatUpdate>")]),
        (2, "ReadStatsByPlayers", [("playerPIDs", "qlist<uint32>"),
                                   ("queries", "qlist<StatboardQuery>")], None, STATBOARDS),
        (3, "ReadLeaderboardsNearPlayer", [("playerPID", "uint32"), ("count", "uint32")]
         + PLAYER_STATS_QUERIES, None, LEADERBOARDS),
        (4, "ReadLeaderboardsByRank", [("startingRank", "uint32"), ("count", "uint32")]
         + PLAYER_STATS_QUERIES, None, LEADERBOARDS),
        (5, "ReadLeaderboardsByPlayers", [("playerPIDs", "qlist<uint32>")] + PLAYER_STATS_QUERIES,
         None, LEADERBOARDS),
        (6, "ReadStatboardHistory", [("queries", "qlist<StatboardHistoryQuery>")], None, STATBOARDS),
        (7, "ReadLeaderboardHistory", [("queries", "qlist<LeaderboardHistoryQuery>")], None,
         LEADERBOARDS),
        (8, "ReadStatboardHistoryAggregated",
         [("queries", "qlist<StatboardHistoryAggregatedQuery>")], None, STATBOARDS),
        (9, "GetStatboardNextPurgeDate", [("boardID", "uint32"), ("resetFrequency", "uint32")],
         None, [("purgeDate", "datetime")]),
        (10, "ReadLeaderboardsNearPlayer2", [("playerPID", "uint32"), ("count", "uint32"),
                                             ("queries", "qlist<LeaderboardQuery2>")], None,
         LEADERBOARDS),
        (11, "ReadLeaderboardsByRank2", [("startingRank", "uint32"), ("count", "uint32"),
                                         ("queries", "qlist<LeaderboardQuery2>")], None,
         LEADERBOARDS),
        (12, "ReadLeaderboardsByPlayers2", [("queries", "qlist<LeaderboardQuery2>")], None,
         LEADERBOARDS),
        (13, "ReadPopulationStats", [("queries", "qlist<PopulationStatQuery>")], None,
         [("results", "qlist<PopulationStatResult>")]))),
    21: ("MatchMaking", method_table(
        (1, "RegisterGathering", GATHERING_ANY, "uint32"),
        (2, "UnregisterGathering", GID, "bool"),
        (3, "UnregisterGatherings", [("lstGatherings", "std_list<uint32>")], "bool"),
        (4, "UpdateGathering", GATHERING_ANY, "bool"),
        (5, "Invite", GID_PRINCIPALS_MESSAGE, "bool"),
        (6, "AcceptInvitation", GID_MESSAGE, "bool"),
        (7, "DeclineInvitation", GID_MESSAGE, "bool"),
        (8, "CancelInvitation", GID_PRINCIPALS_MESSAGE, "bool"),
        (9, "GetInvitationsSent", GID, None, [("lstInvitations", "std_list<Invitation>")]),
        (10, "GetInvitationsReceived", [], None, [("lstInvitations", "std_list<Invitation>")]),
        (11, "Participate", GID_MESSAGE, "bool"),
        (12, "CancelParticipation", GID_MESSAGE, "bool"),
        (13, "GetParticipants", GID, None, [("lstParticipants", "std_list<uint32>")]),
        (14, "AddParticipants", [("idGathering", "uint32"), ("lstParticipants", "std_list<uint32>"),
                                 ("strMessage", "string")], "bool"),
        (15, "GetDetailedParticipants", GID, None,
         [("lstParticipants", "std_list<ParticipantDetails>")]),
        (16, "GetParticipantsURLs", GID, None, [("lstStationURL", "std_list<stationurl>")]),
        (17, "FindByType", [("strType", "string")] + TEXT_RANGE, None, GATHERING_LIST),
        (18, "FindByDescription", [("strDescription", "string")] + TEXT_RANGE, None,
         GATHERING_LIST),
        (19, "FindByDescriptionRegex", [("strDescriptionRegex", "string")] + TEXT_RANGE, None,
         GATHERING_LIST),
        (20, "FindByID", [("lstID", "std_list<uint32>")], None, GATHERING_LIST),
        (21, "FindBySingleID", [("id", "uint32")], None,
         [("bResult", "bool"), ("pGathering", "any<Gathering,string>")]),
        (22, "FindByOwner", [("id", "uint32")] + TEXT_RANGE, None, GATHERING_LIST),
        (23, "FindByParticipants", [("pid", "std_list<uint32>")], None, GATHERING_LIST),
        (24, "FindInvitations", TEXT_RANGE, None, GATHERING_LIST),
        (25, "FindBySQLQuery", [("strQuery", "string")] + TEXT_RANGE, None, GATHERING_LIST),
        (26, "LaunchSession", [("idGathering", "uint32"), ("strURL", "string")], "bool"),
        (27, "UpdateSessionURL", [("idGathering", "uint32"), ("strURL", "string")], "bool"),
        (28, "GetSessionURL", GID, "bool", [("strURL", "string")]),
        (29, "GetState", GID, "bool", [("uiState", "uint32")]),
        (30, "SetState", GID + [("uiNewState", "uint32")], "bool"),
        (31, "ReportStats", GID + [("lstStats", "std_list<GatheringStats>")], "bool"),
        (32, "GetStats", GID + [("lstParticipants", "std_list<uint32>"),
                                ("lstColumns", "std_list<byte>")], "bool",
         [("plstStats", "std_list<GatheringStats>")]),
        (33, "DeleteGathering", [("gid", "uint32")], "bool"),
        (34, "GetPendingDeletions", [("uiReason", "uint32")] + TEXT_RANGE, "bool",
         [("lstDeletions", "std_list<DeletionEntry>")]),
        (35, "DeleteFromDeletions", [("lstDeletions", "std_list<uint32>")], "bool"),
        (36, "MigrateGatheringOwnership", [("gid", "uint32"),
                                           ("lstPotentialNewOwnersID", "std_list<uint32>")], "bool"),
        (37, "FindByDescriptionLike", [("strDescriptionLike", "string")] + TEXT_RANGE, None,
         GATHERING_LIST),
        (38, "RegisterLocalURL", [("gid", "uint32"), ("url", "string")]),
        (39, "RegisterLocalURLs", [("gid", "uint32"), ("lstUrls", "std_list<stationurl>")]),
        (40, "UpdateSessionHost", [("gid", "uint32")]),
        (41, "GetSessionURLs", [("gid", "uint32")], None,
         [("lstURLs", "std_list<stationurl>")]))),
    50: ("MatchMakingExt", method_table(
        (1, "EndParticipation", GID_MESSAGE, "bool"),
        (2, "GetParticipants", GID + [("bOnlyActive", "bool")], None,
         [("lstParticipants", "std_list<uint32>")]),
        (3, "GetDetailedParticipants", GID + [("bOnlyActive", "bool")], None,
         [("lstParticipants", "std_list<ParticipantDetails>")]),
        (4, "GetParticipantsURLs", [("lstGatherings", "std_list<uint32>")], None,
         [("lstGatheringURLs", "std_list<GatheringURLs>")]),
        (5, "GetGatheringRelations", [("id", "uint32"), ("descr", "string")], None,
         [("relations", "string")]),
        (6, "DeleteFromDeletions", [("lstDeletions", "std_list<uint32>"), ("pid", "uint32")]))),
    29: ("HovAccountManagement", method_table(
        (1, "CreateAccount", [("hovAccount", "HovAccount")], None, ACCOUNT_AND_REASONS),
        (2, "UpdateAccount", [("hovAccount", "HovAccount")], None, ACCOUNT_AND_REASONS),
        (3, "GetAccount", [], None, [("hovAccount", "HovAccount"), ("exists", "bool")]),
        (4, "LinkAccount", [("hovAccountUsername", "string"), ("hovAccountPassword", "string")]),
        (5, "GetTOS", TOS_ARGS, None, [("tos", "TOS")]),
        (6, "ValidateUsername", [("username", "string")], None,
         [("usernameValidation", "UsernameValidation")]),
        (7, "ValidatePassword", [("password", "string"), ("username", "string")], None, REASONS),
        (8, "ValidateEmail", [("email", "string")], None, REASONS),
        (9, "GetCountryList", [("languageCode", "string")], None,
         [("countries", "qvector<Country>")]),
        (10, "ForgetPassword", [("usernameOrEmail", "string")]),
        (11, "LookupPrincipalIds", [("hovAccountIds", "std_list<string>")], None,
         [("pids", "std_map<string,uint32>")]),
        (12, "LookupHovAccountIDsByPids", [("pids", "std_list<uint32>")], None,
         [("hovaccountIDs", "std_map<uint32,string>")]),
        (13, "LookupHovAccountIDsByUsernames", NAMES_TO_IDS[0], None, NAMES_TO_IDS[1]),
        (14, "LookupUsernamesByHovAccountIDs", IDS_TO_NAMES[0], None, IDS_TO_NAMES[1]),
        (15, "LookupHovAccountIDsByUsernameSubString", [("UsernameSubString", "string")], None,
         [("HovAccountIDs", "std_map<string,string>")]),
        (16, "UserHasPlayed", PRESENCE[0], None, PRESENCE[1]),
        (17, "IsUserPlaying", PRESENCE[0], None, PRESENCE[1]),
        (18, "LookupHovAccountIDsByUsernamesGlobal", NAMES_TO_IDS[0], None, NAMES_TO_IDS[1]),
        (19, "LookupHovAccountIDsByEmailsGlobal", [("Emails", "std_list<string>")], None,
         NAMES_TO_IDS[1]),
        (20, "LookupUsernamesByHovAccountIDsGlobal", IDS_TO_NAMES[0], None, IDS_TO_NAMES[1]),
        (21, "GetTOSEx", TOS_ARGS, None, [("tosex", "TOSEx")]),
        (22, "HasAcceptedLatestTOS", [], None, [("hasAccepted", "bool")] + REASONS),
        (23, "AcceptLatestTOS", [], None, REASONS))),
    # Platform actions and rewards: methods 2, 3, 4, 6 and 10 are never sent by the client (no
    # arguments known); their answers are read.
    49: ("VelbyWin", method_table(
        (1, "GetActions", VELBY_LIST, None, [("actions", "list<VelbyAction>")]),
        (2, "Method2", [], None, [("actions", "list<VelbyAction>")]),
        (3, "Method3", [], None, [("value", "uint32")]),
        (4, "Method4", [], None, [("value", "uint32")]),
        (5, "GetRewards", VELBY_LIST, None, [("rewards", "list<VelbyReward>")]),
        (6, "Method6", [], None, [("rewards", "list<VelbyReward>")]),
        (7, "VelbyWelcome", VELBY_IDENTITY, None, [("actions", "list<VelbyAction>")]),
        (8, "SetActionCompleted", [("actionCode", "string")] + VELBY_IDENTITY, None,
         [("action", "VelbyAction")]),
        (9, "SetActionsList", [("actionCodes", "list<string>")] + VELBY_IDENTITY, None,
         [("actions", "list<VelbyAction>")]),
        (10, "Method10", [], None, [("text", "string")]),
        (11, "GetVirtualCurrencyUserBalance", [("platformCode", "string")], None,
         [("balance", "uint32")]),
        (12, "GetSectionsByKey", [("locale", "string"), ("platformCode", "string"),
                                  ("sectionKey", "string"), ("gameCode", "string")], None,
         [("sections", "list<VelbySection>")]))),
    # Video-sharing authorisation: no fixed id, the game's is 102. Method 2 is never sent by the
    # client; it answers the results of method 1.
    102: ("YouTube", method_table(
        (1, "GetAccessToken", [], None, ACCESS_TOKEN),
        (2, "Method2", [], None, ACCESS_TOKEN),
        (3, "CallAuthorize", [], None, [("userCode", "string"), ("verificationURL", "string"),
                                        ("pollingInterval", "uint32"), ("lifetime", "uint32"),
                                        ("stamp", "datetime")]))),
})


# User storage (53), title storage (51) and NAT traversal (3). An in-out key travels in the
# request and again in the answer.
USER_KEY = [("contentKey", "UserContentKey")]
USER_QUERY = [("query", "UserStorageQuery")]
USER_RESULTS = [("searchResults", "qlist<UserContent>")]
USER_PROPERTIES = [("properties", "qlist<ContentProperty>")]
FLAG_MASKS = [("flags", "uint32"), ("flagsMaskType", "byte"), ("extendedFlags", "uint32"),
              ("extendedFlagsMaskType", "byte")]
RECORDS.update({
    "ContentProperty": [("m_ID", "uint32"), ("m_value", "variant")],
    "UserContentKey": [("m_typeID", "uint32"), ("m_contentID", "uint64")],
    "UserContent": [("m_key", "UserContentKey"), ("m_pid", "uint32"),
                    ("m_properties", "qlist<ContentProperty>")],
    "UserStorageQuery": [("m_typeID", "uint32"), ("m_queryID", "uint32"),
                         ("m_resultRange", "ResultRange"), ("m_parameters", "qlist<ContentProperty>")],
    "UserSlotCount": [("m_pid", "uint32"), ("m_typeID", "uint32"), ("m_usedSlots", "uint32"),
                      ("m_totalSlots", "uint32")],
    "UserContentURL": [("m_protocol", "string"), ("m_host", "string"), ("m_path", "string")],
    "WeightedTag": [("m_id", "uint32"), ("m_numberOfOccurences", "uint32")],
    "TitleContent": [("id", "uint32"), ("name", "string"), ("description", "string"),
                     ("size", "int64"), ("contentType", "string"), ("flags", "uint32"),
                     ("extendedFlags", "uint32")],
})
DATA_CLASSES["TitleContent"] = RECORDS["TitleContent"]
# The game's title-storage package adds no field to the title content.
DATA_CLASSES["TMSPackage"] = RECORDS["TitleContent"]
PROTOCOLS.update({
    53: ("UserStorage", method_table(
        (1, "SearchContents", USER_QUERY, None, USER_RESULTS),
        (2, "SearchContentsWithTotal", USER_QUERY, None, USER_RESULTS + [("totalResults", "uint32")]),
        (3, "DeleteContent", USER_KEY),
        (4, "SaveMetaData", USER_PROPERTIES + USER_KEY, None, USER_KEY),
        (5, "SaveContentDB", USER_PROPERTIES + [("data", "buffer")] + USER_KEY, None, USER_KEY),
        (6, "SaveContentAndGetUploadInfo", USER_PROPERTIES + [("size", "uint32")] + USER_KEY, None,
         [("uploadInfo", "UserContentURL"), ("pendingID", "uint64"), ("headers", "qvector<string>")]),
        (7, "UploadEnd", [("pendingID", "uint64"), ("result", "bool")] + USER_KEY, None, USER_KEY),
        (8, "GetContentDB", USER_KEY, None, [("data", "buffer")]),
        (9, "GetContentURL", USER_KEY, None, [("downloadInfo", "UserContentURL")]),
        (10, "GetSlotCount", [("typeID", "uint32")], None, [("slotCount", "UserSlotCount")]),
        (11, "GetMetaData", USER_KEY, None, [("content", "UserContent")]),
        (12, "Like", USER_KEY),
        (13, "Unlike", USER_KEY),
        (14, "IsLiked", USER_KEY, None, [("liked", "bool")]),
        (15, "GetFavourites", [("contentTypes", "qlist<uint32>")], None, [("favourites", "qlist<UserContent>")]),
        (16, "MakeFavourite", USER_KEY),
        (17, "RemoveFromFavourites", USER_KEY),
        (18, "ReportInappropriate", USER_KEY + [("reason", "string")]),
        (19, "IncrementPlayCount", USER_KEY),
        (20, "UpdateCustomStat", USER_KEY + [("statID", "uint16"), ("incValue", "int64")]),
        (21, "GetOwnContents", [("typeID", "uint32")], None, [("results", "qlist<UserContent>")]),
        (22, "GetMostPopularTags", USER_KEY, None, [("tags", "qlist<WeightedTag>"),
                                                     ("totalNumberOfTaggings", "uint32")]),
        (23, "GetTags", USER_KEY, None, [("tagIds", "qlist<uint32>")]),
        (24, "TagContent", USER_KEY + [("newTagIds", "qlist<uint32>")]),
        (25, "SearchContentsByPlayers", [("pids", "qlist<uint32>")] + USER_QUERY, None, USER_RESULTS),
        (26, "SearchContentsByPlayersWithTotal", [("pids", "qlist<uint32>")] + USER_QUERY, None,
         USER_RESULTS + [("totalResults", "uint32")]))),
    51: ("TitleStorage", method_table(
        (1, "BrowseContents", FLAG_MASKS, None, [("contents", "qlist<TitleContent>")]),
        (2, "BrowseContentsByType", [("contentType", "string")] + FLAG_MASKS, None,
         [("contents", "qlist<any>")]),
        (3, "GetContentDetails", [("contentID", "uint32")], None, [("details", "any")]),
        (4, "DownloadContent", [("contentID", "uint32")], None,
         [("proto", "string"), ("host", "string"), ("path", "string")]))),
    # Requests go both ways: 1 and 3 from the client, 2 from the back end; every answer is bare.
    3: ("NATTraversal", method_table(
        (1, "RequestProbeInitiation", [("urlTargetList", "qlist<stationurl>")]),
        (2, "InitiateProbe", [("urlStationToProbe", "stationurl")]),
        (3, "RequestProbeInitiationExt", [("urlTargetList", "qlist<stationurl>"),
                                          ("urlStationToProbe", "stationurl")]))),
})

# Tracking (36): the player's introduction, the accepted tag names and batches of tags. Methods
# 1 and 2 are never called by the client and carry nothing.
RECORDS.update({
    "TrackingInformation": [("ipn", "uint32"), ("userId", "string"), ("machineId", "string"),
                            ("visitorId", "string"), ("utsVersion", "string")],
    "TrackingTagData": [("sessionId", "uint32"), ("tag", "string"), ("attributes", "string"),
                        ("elapsedTime", "uint32"), ("extraText", "string")],
})
PROTOCOLS.update({
    36: ("Tracking", method_table(
        (1, "Method1", []),
        (2, "Method2", []),
        (3, "SendUserInfo", [("userInfo", "TrackingInformation"), ("elapsedTime", "uint32")], None,
         [("userInfo", "TrackingInformation"), ("sessionId", "uint32")]),
        (4, "GetConfiguration", [], None, [("tags", "qlist<string>")]),
        (5, "SendTags", [("tagList", "qlist<TrackingTagData>")]))),
})

def find_method(protocol, method):
    if protocol not in PROTOCOLS:
        raise WireError("protocol %d is not known here" % protocol)
    name, methods = PROTOCOLS[protocol]
    if method not in methods:
        raise WireError("protocol %d (%s) has no method %d known here" % (protocol, name, method))
    return methods[method]


# --- framing
def write_protocol_id(w, protocol, request):
    if not 0 <= protocol <= 0xFFFF:
        raise WireError("protocol id %d out of range" % protocol)
    if protocol < 127:
        w.pack("<B", protocol | (0x80 if request else 0))
    else:
        w.pack("<B", 0xFF if request else 0x7F)
        w.pack("<H", protocol)


def read_protocol_id(r):
    """Returns (protocol, request flag)."""
    b = r.unpack("<B")
    protocol, request = b & 0x7F, bool(b & 0x80)
    if protocol == 0x7F:
        protocol = r.unpack("<H")
        if protocol < 127:
            raise WireError("escaped protocol id %d is below 127" % protocol)
    return protocol, request


def frame(body):
    return struct.pack("<I", len(body)) + bytes(body)


def unframe(message):
    r = Reader(message)
    if r.unpack("<I") != len(message) - 4:
        raise WireError("length prefix %d does not match the %d bytes that follow"
                        % (struct.unpack("<I", message[:4])[0], len(message) - 4))
    return r


def encode_values(codec, declared, values, w, what):
    if not isinstance(values, list) or len(values) != len(declared):
        raise WireError("%s: list of %d values expected" % (what, len(declared)))
    for (name, vtype), value in zip(declared, values):
        codec.encode(vtype, value, w, name)


def encode_request(codec, protocol, method, call_id, args):
    m = find_method(protocol, method)
    w = Writer()
    write_protocol_id(w, protocol, True)
    w.pack("<I", check_int(call_id, "<I", "call id"))
    w.pack("<I", method)
    encode_values(codec, m.args, args, w, m.name + " arguments")
    return frame(w.data)


def decode_request(codec, message):
    r = unframe(message)
    protocol, request = read_protocol_id(r)
    if not request:
        raise WireError("request flag is not set")
    call_id = r.unpack("<I")
    m = find_method(protocol, r.unpack("<I"))
    args = [codec.decode(vtype, r) for _, vtype in m.args]
    if not r.at_end():
        raise WireError("%d bytes left after the arguments of %s" % (len(r.data) - r.pos, m.name))
    return {"protocol": protocol, "callId": call_id, "method": m.id, "name": m.name, "args": args}


def encode_response(codec, protocol, method, call_id, ret, outs):
    m = find_method(protocol, method)
    if m.one_way:
        raise WireError("%s is one-way: no response is sent" % m.name)
    w = Writer()
    write_protocol_id(w, protocol, False)
    w.pack("<B", 1)
    w.pack("<I", check_int(call_id, "<I", "call id"))
    w.pack("<I", method | 0x8000)
    if m.ret is not None:
        codec.encode(m.ret, ret, w, "return")
    elif ret is not None:
        raise WireError("%s has no return value" % m.name)
    encode_values(codec, m.outs, outs, w, m.name + " outs")
    return frame(w.data)


def encode_error_response(protocol, method, call_id, code):
    m = find_method(protocol, method)
    if m.one_way:
        raise WireError("%s is one-way: no response is sent" % m.name)
    w = Writer()
    write_protocol_id(w, protocol, False)
    w.pack("<B", 0)
    w.pack("<I", check_int(code, "<I", "result code"))
    w.pack("<I", check_int(call_id, "<I", "call id"))
    return frame(w.data)


def decode_response(codec, message):
    r = unframe(message)
    protocol, request = read_protocol_id(r)
    if request:
        raise WireError("request flag is set in a response")
    result_byte = r.unpack("<B")
    if result_byte not in (0, 1):
        raise WireError("result byte %d is neither 0 nor 1" % result_byte)
    code = 0x00010001 if result_byte == 1 else r.unpack("<I")
    out = {"protocol": protocol, "result": code, "callId": r.unpack("<I")}
    if result_byte == 1:
        method_word = r.unpack("<I")
        if not method_word & 0x8000:
            raise WireError("method id 0x%X lacks the response bit" % method_word)
        m = find_method(protocol, method_word & ~0x8000)
        out.update(method=m.id, name=m.name)
        out["return"] = None if m.ret is None else codec.decode(m.ret, r)
        out["outs"] = [codec.decode(vtype, r) for _, vtype in m.outs]
    if not r.at_end():
        raise WireError("%d bytes left at the end of the response" % (len(r.data) - r.pos))
    return out


# --- selftest
def sample(type_name, seed):
    """A value of the type with distinct contents, for round trips of every method."""
    t = parse_type(type_name)
    kind = t[0]
    if kind in INTEGERS:
        return {"int8": -seed, "int16": -300 * seed, "int32": -70000 * seed,
                "int64": -(1 << 40) * seed}.get(kind, (0x8001000D if kind == "qresult" else seed))
    simple = {"bool": seed % 2 == 1, "double": seed + 0.5, "float": seed + 0.25,
              "datetime": {"year": 2026, "month": 12, "day": 15, "hour": 13, "minute": 7,
                           "second": seed % 60},
              "string": "s%d é" % seed, "stationurl": "vxudp:/address=10.0.0.%d;port=%d"
              % (seed, 9000 + seed), "buffer": bytes(range(seed % 7 + 1)).hex().upper(),
              "variant": {"type": "string", "value": "v%d" % seed},
              "any": {"type": "PublicData", "fields": {}}}
    if kind in simple:
        return simple[kind]
    if kind in ("list", "map"):
        inner = type_name.replace(" ", "")[type_name.replace(" ", "").index("<") + 1:-1]
        if kind == "list":
            return [sample(inner, seed + i) for i in range(2)]
        depth = 0
        for i, ch in enumerate(inner):
            depth += {"<": 1, ">": -1}.get(ch, 0)
            if ch == "," and depth == 0:
                return [[sample(inner[:i], seed + n), sample(inner[i + 1:], seed + n + 1)]
                        for n in range(2)]
    return {name: sample(ftype, seed + i) for i, (name, ftype) in enumerate(RECORDS[kind])}


def selftest():
    failures = []
    try:
        run_vectors(failures)
    except WireError as e:
        failures.append("stopped by an error: %s" % e)
    for line in failures:
        print("FAIL " + line[:400])
    print("selftest: %s" % ("%d failures" % len(failures) if failures else "all vectors pass"))
    return 1 if failures else 0


def run_vectors(failures):

    def check(label, got, want):
        if got != want:
            failures.append("%s: got %s, want %s" % (label, got, want))

    def enc(type_name, value, latin1=False):
        codec = Codec(latin1)
        w = Writer()
        codec.encode(type_name, value, w)
        return bytes(w.data), codec.log

    def dec(type_name, hexstr, latin1=False):
        r = Reader(bytes.fromhex(hexstr))
        value = Codec(latin1).decode(type_name, r)
        check("%s from %s consumes all" % (type_name, hexstr), r.at_end(), True)
        return value

    vectors = [
        ("string", "abc", "04 00 61 62 63 00"),
        ("string", "", "01 00 00"),
        ("string", None, "00 00"),
        ("variant", {"type": "bool", "value": True}, "03 01"),  # tag 3 (bool), then the byte
        ("variant", {"type": "int64", "value": -1}, "01" + " FF" * 8),  # tag 1 (int64), value
        ("variant", {"type": "none", "value": None}, "00"),
        ("variant", {"type": "string", "value": "a"}, "04 02 00 61 00"),
        ("any", {"type": "Data", "fields": {}}, "05 00 44 61 74 61 00 04 00 00 00 00 00 00 00"),
        ("list<uint32>", [1, 2, 0xFFFFFFFF], "03 00 00 00 01 00 00 00 02 00 00 00 FF FF FF FF"),
        ("map<uint8,string>", [[7, "x"]], "01 00 00 00 07 02 00 78 00"),
        ("buffer", "0A0B", "02 00 00 00 0A 0B"),
        ("buffertail", "0A0B", "0A 0B"),
        ("float", 1.5, "00 00 C0 3F"),
        # A default gathering (participation policy 1) in its holder: name, block size, inner count.
        ("any<Gathering,string>", {"type": "Gathering", "fields": {
            "m_idMyself": 0, "m_pidOwner": 0, "m_pidHost": 0, "m_uiMinParticipants": 0,
            "m_uiMaxParticipants": 0, "m_uiParticipationPolicy": 1, "m_uiPolicyArgument": 0,
            "m_uiFlags": 0, "m_uiState": 0, "m_strDescription": ""}},
         "0A 00 47 61 74 68 65 72 69 6E 67 00 27 00 00 00 23 00 00 00" + " 00" * 16 + " 01 00 00 00"
         + " 00" * 12 + " 01 00 00"),
        ("bool", True, "01"),
        ("int16", -2, "FE FF"),
        ("double", 1.0, "00 00 00 00 00 00 F0 3F"),
        ("datetime", {"year": 1, "month": 1, "day": 1, "hour": 1, "minute": 1, "second": 1},
         "41 10 42 04 00 00 00 00"),
        ("ResultRange", {"m_uiOffset": 1, "m_uiSize": 2}, "01 00 00 00 02 00 00 00"),
        ("PropertyVariant", {"m_ID": 9, "m_value": {"type": "uint64", "value": 2}},
         "09 00 00 00 06 02 00 00 00 00 00 00 00"),
    ]
    for type_name, value, hexstr in vectors:
        check("encode %s %r" % (type_name, value), enc(type_name, value)[0].hex(" ").upper(),
              " ".join(hexstr.split()))
        check("decode %s %s" % (type_name, hexstr), dec(type_name, hexstr), value)

    long_bytes, log = enc("string", "x" * 70000)
    check("long string", long_bytes, b"\xff\xff" + b"x" * 65534 + b"\0")
    check("long string log", log,
          ["String is too long and was truncated to 65535 bytes. Original size: 70001"])
    latin_bytes, log = enc("string", "\u00e9", latin1=True)
    check("latin-1 write", latin_bytes.hex(" ").upper(), "03 00 E9 00 00")
    check("latin-1 read", dec("string", "03 00 E9 00 00", latin1=True), "\u00e9")
    check("latin-1 bad character empties", enc("string", "\u20ac", latin1=True)[0].hex(),
          "0400" + "00" * 4)

    # A count of 0 reads as null, which a receiver takes as "leave the string as it was".
    check("count 0", dec("string", "00 00"), None)
    for bad_type, bad_hex in [("string", "04 00 61 62 63"), ("string", "03 00 61 62 63"),
                              ("string", "04 00 61 00 63 00"), ("bool", "02"), ("variant", "07"),
                              ("any", "05 00 44 61 74 61 00 04 00 00 00 01 00 00 00"),
                              ("any", "05 00 44 61 74 61 00 05 00 00 00 01 00 00 00 00")]:
        try:
            Codec().decode(bad_type, Reader(bytes.fromhex(bad_hex)))
            failures.append("%s %s was accepted" % (bad_type, bad_hex))
        except WireError:
            pass

    for protocol, request, hexstr in [(126, True, "FE"), (126, False, "7E"),
                                      (127, True, "FF 7F 00"), (127, False, "7F 7F 00"),
                                      (10, True, "8A"), (300, False, "7F 2C 01")]:
        w = Writer()
        write_protocol_id(w, protocol, request)
        check("protocol id %d" % protocol, w.data.hex(" ").upper(), hexstr)
        check("read protocol id %s" % hexstr, read_protocol_id(Reader(bytes.fromhex(hexstr))),
              (protocol, request))

    codec = Codec()
    gv = {"m_urlRegularProtocols": "u", "m_lstSpecialProtocols": [3], "m_urlSpecialProtocols": ""}
    login = encode_response(codec, 10, 1, 7, 0x00010001, [2, "AB", gv, "m"])
    check("Login response: return before outs", login.hex(" ").upper(), " ".join(
        ("27 00 00 00 0A 01 07 00 00 00 01 80 00 00 01 00 01 00 02 00 00 00 01 00 00 00 AB"
         " 02 00 75 00 01 00 00 00 03 01 00 00 02 00 6D 00").split()))
    check("error response", encode_error_response(10, 1, 7, 0x8001000D).hex(" ").upper(),
          "0A 00 00 00 0A 00 0D 00 01 80 07 00 00 00")
    ticket = encode_request(codec, 10, 3, 5, [2, 9])
    check("RequestTicket request", ticket.hex(" ").upper(),
          "11 00 00 00 8A 05 00 00 00 03 00 00 00 02 00 00 00 09 00 00 00")

    for protocol, (_, methods) in PROTOCOLS.items():
        for m in methods.values():
            args = [sample(t, i + 1) for i, (_, t) in enumerate(m.args)]
            got = decode_request(codec, encode_request(codec, protocol, m.id, 42, args))
            check("request %s" % m.name, got, {"protocol": protocol, "callId": 42,
                                               "method": m.id, "name": m.name, "args": args})
            if m.one_way:
                continue
            ret = None if m.ret is None else sample(m.ret, 3)
            outs = [sample(t, i + 5) for i, (_, t) in enumerate(m.outs)]
            got = decode_response(codec, encode_response(codec, protocol, m.id, 42, ret, outs))
            check("response %s" % m.name, (got["callId"], got["return"], got["outs"]),
                  (42, ret, outs))


class OneLineParser(argparse.ArgumentParser):
    def error(self, message):
        raise WireError(message)


def parse_json(text, what):
    try:
        return json.loads(text)
    except ValueError as e:
        raise WireError("%s is not JSON: %s" % (what, e))


def parse_uint(text, what):
    try:
        return int(text, 0)
    except ValueError:
        raise WireError("%s: integer expected, got %r" % (what, text))


def run(argv):
    parser = OneLineParser(prog="ddl_wire.py")
    parser.add_argument("--latin1", action="store_true")
    sub = parser.add_subparsers(dest="command", required=True, parser_class=OneLineParser)
    sub.add_parser("decode-request").add_argument("hex")
    for name in ("encode-request", "encode-response"):
        p = sub.add_parser(name)
        for field in ("protocol", "method", "callid"):
            p.add_argument(field)
        p.add_argument("json", nargs="?")
        if name == "encode-response":
            p.add_argument("--error", metavar="CODE")
    sub.add_parser("selftest")
    args = parser.parse_args(argv)
    if args.command == "selftest":
        return selftest()
    codec = Codec(args.latin1)
    if args.command == "decode-request":
        try:
            message = bytes.fromhex(args.hex)
        except ValueError:
            raise WireError("HEX is not a hex string")
        print(json.dumps(decode_request(codec, message)))
    else:
        protocol, method, call_id = (parse_uint(getattr(args, f), f.upper())
                                     for f in ("protocol", "method", "callid"))
        if args.command == "encode-response" and args.error is not None:
            if args.json is not None:
                raise WireError("--error takes no JSON argument")
            message = encode_error_response(protocol, method, call_id,
                                            parse_uint(args.error, "CODE"))
        elif args.json is None:
            raise WireError("JSON argument missing")
        elif args.command == "encode-request":
            message = encode_request(codec, protocol, method, call_id, parse_json(args.json, "JSON"))
        else:
            body = parse_json(args.json, "JSON")
            if not isinstance(body, dict) or set(body) - {"return", "outs"}:
                raise WireError("JSON must be an object {\"return\": value, \"outs\": [...]}")
            message = encode_response(codec, protocol, method, call_id, body.get("return"),
                                      body.get("outs", []))
        print(message.hex().upper())
    for line in codec.log:
        print(line, file=sys.stderr)
    return 0


def main():
    try:
        return run(sys.argv[1:])
    except WireError as e:
        print("ddl_wire.py: %s" % e, file=sys.stderr)
        return 2
    except RecursionError:
        print("ddl_wire.py: input nested too deeply", file=sys.stderr)
        return 2
    except BrokenPipeError:
        return 1


if __name__ == "__main__":
    sys.exit(main())
