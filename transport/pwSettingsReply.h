#pragma once
// Benchmark support: a full server settings reply, as "SVR GCFG" answers it for a server with
// every key set (the 180 server keys, "FXUA", "FXShared" with both policies, 50 access rules and
// 20 virtual folders, "FXCluster"), in the tab dialect and as the HTTP reply that carries it.
#include <memory>
#include <string>

#include "foundation/qvuSkinnyWide.h"
#include "params/fxServerParams.h"

namespace qvx::bench {

struct SettingsReply {
    static constexpr char16_t kTag[] = u"fxServerParams";

    qvString xml;         // the settings list's XML form (field 0)
    std::string body;     // the tab reply: status fields, then the XML, in the ANSI code page
    std::string http;     // the whole HTTP reply

    SettingsReply() {
        std::unique_ptr<fxServerParams, qvReleaser> server{new fxServerParams};
        server->SetDefaults(1);
        server->SetServerName(u"Files of the north office");
        server->SetValue(u"Host", u"192.168.10.20");
        server->SetValue(u"Port", u"2121");
        server->SetValue(u"BaseLogDir", u"C:\\Program Files\\Files\\Logs");
        server->SetValue(u"BaseDataDir", u"C:\\Program Files\\Files\\Data");
        server->SetValue(u"UserDataDir", u"D:\\ftp\\users");
        server->SetValue(u"DatabaseDSN", u"FilesDSN");
        server->SetValue(u"DBUID", u"files");
        server->SetValue(u"EmailServer", u"mail.example.net");
        server->SetValue(u"ServerDesc", u"Transfers for partners & suppliers (\"north\")");
        server->SetValue(u"IPAccessList", u"10.0.0.*|192.168.*.*|172.16.1.1");
        server->SetValue(u"Notes", u"Weekly maintenance window: Sunday 02:00-04:00");
        server->GetUserAuth().SetValue(u"AuthDomainName", u"corp.example");
        server->GetClusterParams().SetClusterHost(u"192.168.10.20");
        for (int i = 0; i < 50; ++i)
            server->GetAccessParams().AddEntry(WidenAscii("C:\\ftp\\dir" + std::to_string(i)), u"RWADNMRLI");
        for (int i = 0; i < 20; ++i)
            server->GetVirtFolders().AddEntry(WidenAscii("C:\\ftp\\v" + std::to_string(i)),
                                              WidenAscii("D:\\real\\" + std::to_string(i)));
        server->GetXML(xml, kTag);
        body = "200\tOK\t0\t\t\t" + WideToAnsi(xml);
        http = "HTTP/1.0 200 OK\r\nQVN-XMLResponse: false\r\nQVN-CanAcceptXML: false\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

inline const SettingsReply& TheSettingsReply() {
    static const SettingsReply reply;
    return reply;
}

}  // namespace qvx::bench
