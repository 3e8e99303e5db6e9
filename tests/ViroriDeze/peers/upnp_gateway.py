#!/usr/bin/env python3
"""A stand-in Internet gateway for tests: a root description with one WAN IP connection service and
its SOAP control, on 127.0.0.1 at a free port (printed as the first line of standard output).

--refuse N    AddPortMapping answers 718 (conflict) for the first N requests, then success
--refuse-all  AddPortMapping always answers 718
--hold        a request for the root description waits until a line (or the end) arrives on standard
              input; "held" is printed on standard output each time such a request starts waiting
--log PATH    every request is appended to PATH as one line: method, path, action, body
"""
import argparse
import http.server
import re
import sys
import threading

SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"

ROOT = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>Test gateway</friendlyName>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>%s</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL>
<eventSubURL>/evt/IPConn</eventSubURL>
<SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
""" % SERVICE


def envelope(inner):
    return ('<?xml version="1.0"?>\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>%s</s:Body></s:Envelope>' % inner)


def fault(code, text):
    return envelope('<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
                    '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>%d</errorCode>'
                    '<errorDescription>%s</errorDescription></UPnPError></detail></s:Fault>' % (code, text))


def argument(body, name):
    found = re.search(r"<%s>([^<]*)</%s>" % (name, name), body)
    return found.group(1) if found else ""


class Gateway(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    refusals_left = 0
    refuse_all = False
    release = None
    mappings = {}
    log_path = None

    def log_message(self, *args):
        pass

    def record(self, action, body):
        if Gateway.log_path:
            with open(Gateway.log_path, "a") as log:
                log.write("%s %s %s %s\n" % (self.command, self.path, action, body.replace("\r", " ").replace("\n", " ")))

    def answer(self, status, text, content_type="text/xml"):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.record("-", "")
        if self.path == "/rootDesc.xml":
            if Gateway.release and not Gateway.release.is_set():
                print("held", flush=True)
                Gateway.release.wait()
            self.answer(200, ROOT)
        else:
            self.answer(404, "")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode(errors="replace")
        action = self.headers.get("SOAPAction", "").strip('"').split("#")[-1]
        self.record(action, body)
        if action == "AddPortMapping":
            if Gateway.refuse_all or Gateway.refusals_left > 0:
                Gateway.refusals_left -= 1
                self.answer(500, fault(718, "ConflictInMappingEntry"))
                return
            port = argument(body, "NewExternalPort")
            Gateway.mappings[port] = (argument(body, "NewInternalClient"), argument(body, "NewInternalPort"),
                                      argument(body, "NewPortMappingDescription"))
            self.answer(200, envelope('<u:AddPortMappingResponse xmlns:u="%s"/>' % SERVICE))
        elif action == "GetSpecificPortMappingEntry":
            entry = Gateway.mappings.get(argument(body, "NewExternalPort"))
            if not entry:
                self.answer(500, fault(714, "NoSuchEntryInArray"))
                return
            self.answer(200, envelope(
                '<u:GetSpecificPortMappingEntryResponse xmlns:u="%s"><NewInternalPort>%s</NewInternalPort>'
                '<NewInternalClient>%s</NewInternalClient><NewEnabled>1</NewEnabled>'
                '<NewPortMappingDescription>%s</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>'
                '</u:GetSpecificPortMappingEntryResponse>' % (SERVICE, entry[1], entry[0], entry[2])))
        else:
            self.answer(500, fault(401, "Invalid Action"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--refuse", type=int, default=0)
    parser.add_argument("--refuse-all", action="store_true")
    parser.add_argument("--hold", action="store_true")
    parser.add_argument("--log")
    options = parser.parse_args()
    Gateway.refusals_left = options.refuse
    Gateway.refuse_all = options.refuse_all
    Gateway.log_path = options.log
    if options.hold:
        Gateway.release = threading.Event()

        def wait_for_release():
            sys.stdin.readline()
            Gateway.release.set()

        threading.Thread(target=wait_for_release, daemon=True).start()
    server = http.server.HTTPServer(("127.0.0.1", 0), Gateway)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
