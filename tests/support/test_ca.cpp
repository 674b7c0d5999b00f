#include "support/test_ca.hpp"

#include <arpa/inet.h>
#include <stdlib.h>

#include <stdexcept>

#include "context/build_constants.hpp"
#include "support/process.hpp"

namespace test_support {

namespace {

void openssl(std::vector<std::string> args)
{
    args.insert(args.begin(), "openssl");
    RunResult const result = run(args);
    if (result.exit_code != 0)
        throw std::runtime_error{"openssl " + args[1] + " failed: " + result.err};
}

bool is_ip_literal(std::string const& name)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

TestCa::TestCa() : m_cert{m_dir / "ca.pem"}, m_key{m_dir / "ca.key"}
{
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             m_key.string(), "-out", m_cert.string(), "-days", "3", "-subj", "/CN=Zorvel Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

ServerCertificate TestCa::issue(std::vector<std::string> const& names)
{
    int const serial = ++m_issued;
    std::string const base = "server" + std::to_string(serial);
    ServerCertificate out{m_dir / (base + ".pem"), m_dir / (base + ".key")};
    std::filesystem::path const csr = m_dir / (base + ".csr");
    std::filesystem::path const ext = m_dir / (base + ".ext");

    std::string alt;
    for (auto const& name : names) {
        if (!alt.empty())
            alt += ',';
        alt += is_ip_literal(name) ? "IP:" : "DNS:";
        alt += name;
    }
    write_file(ext, "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
                    "subjectAltName=" +
                        alt + "\n");

    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", out.key.string(),
             "-out", csr.string(), "-subj", "/CN=" + names.front()});
    openssl({"x509", "-req", "-in", csr.string(), "-CA", m_cert.string(), "-CAkey", m_key.string(), "-set_serial",
             std::to_string(1000 + serial), "-out", out.cert.string(), "-days", "3", "-extfile", ext.string()});
    return out;
}

TestCa& TestCa::shared()
{
    static TestCa ca;
    static bool const exported = ::setenv("SSL_CERT_FILE", ca.cert().c_str(), 1) == 0;
    (void)exported;
    return ca;
}

ServerCertificate const& TestCa::shared_server()
{
    static ServerCertificate const server = [] {
        std::string const service{build_constants::service_domain};
        std::string const sharepoint{build_constants::sharepoint_domain};
        return shared().issue({"127.0.0.1", "::1", "localhost", service, "*." + service, "*." + sharepoint});
    }();
    return server;
}

}  // namespace test_support
