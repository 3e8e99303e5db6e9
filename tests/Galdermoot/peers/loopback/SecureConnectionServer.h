#pragma once

#include "Galdermoot/Core/Client/SecureConnectionProtocolDDL.h"
#include "Galdermoot/Core/Common/ServerProtocol.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace gmloopback {

// The secure server's side of the secure connection protocol (11), for the tests: Register and
// RegisterEx give each registering station a connection id of its own (from 2 on: the secure
// server is connection 1), keep its URLs and answer the address its request came from; the
// look-ups answer from those registrations, by principal when one is given, else by connection
// id. Custom data is taken whatever its type. Every request can be shown to a watcher.
class SecureConnectionServer : public Vexmar::ServerProtocol, public Vexmar::SecureConnectionProtocolServer {
public:
    struct Registration {
        Vexmar::qUnsignedInt32 m_cid = 0;
        Vexmar::qUnsignedInt32 m_pid = 0;
        std::list<Vexmar::StationURL> m_lstURLs;
        // The custom data's type name, empty for Register.
        std::string m_strDataType;
    };
    using RequestWatcher = std::function<void(const std::vector<Vexmar::qByte>& request)>;
    static constexpr Vexmar::qUnsignedInt32 kFirstConnectionID = 2;
    static constexpr Vexmar::qInt32 kPublicURLType = 2;

    SecureConnectionServer();

    Vexmar::qResult DispatchRequest(Vexmar::ByteStream* pRequest, Vexmar::ByteStream* pBody) override;
    void SetRequestWatcher(RequestWatcher watcher) { m_watcher = std::move(watcher); }
    const std::vector<Registration>& GetRegistrations() const { return m_vRegistrations; }

    Vexmar::Result Register(const std::list<Vexmar::StationURL>& vecMyURLs, Vexmar::qUnsignedInt32* pidConnectionID,
                            Vexmar::StationURL* urlPublic) override;
    bool RequestConnectionData(Vexmar::qUnsignedInt32 cidTarget, Vexmar::qUnsignedInt32 pidTarget,
                               std::list<Vexmar::ConnectionData>* pvecConnectionsData) override;
    bool RequestURLs(Vexmar::qUnsignedInt32 cidTarget, Vexmar::qUnsignedInt32 pidTarget,
                     std::list<Vexmar::StationURL>* plstURLs) override;
    Vexmar::Result RegisterEx(const std::list<Vexmar::StationURL>& vecMyURLs, const Vexmar::AnyObjectHolder& hCustomData,
                              Vexmar::qUnsignedInt32* pidConnectionID, Vexmar::StationURL* urlPublic) override;

private:
    Vexmar::Result Keep(const std::list<Vexmar::StationURL>& lstURLs, const std::string& strDataType,
                        Vexmar::qUnsignedInt32* pcid, Vexmar::StationURL* pPublic);
    const Registration* Find(Vexmar::qUnsignedInt32 cid, Vexmar::qUnsignedInt32 pid) const;

    std::vector<Registration> m_vRegistrations;
    Vexmar::qUnsignedInt32 m_cidNext = kFirstConnectionID;
    RequestWatcher m_watcher;
};

} // namespace gmloopback
