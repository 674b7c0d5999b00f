// A certificate authority made for the test run with the openssl command-line tool, and server
// certificates it signs.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace test_support {

struct ServerCertificate {
    std::filesystem::path cert;  // PEM
    std::filesystem::path key;   // PEM, unencrypted
};

class TestCa {
public:
    TestCa();
    std::filesystem::path const& cert() const { return m_cert; }

    // A server certificate for `names`: IPv4/IPv6 literals become IP entries, the rest DNS entries
    // (wildcards such as "*.zorvel.app" allowed).
    ServerCertificate issue(std::vector<std::string> const& names);

    // One authority for the whole test process, its certificate in SSL_CERT_FILE from the first call
    // on. The program's HTTP client reads SSL_CERT_FILE once per process, so every test that makes an
    // HTTPS request calls this before the first request of the process (e.g. in SetUpTestSuite).
    static TestCa& shared();
    // The shared server certificate: 127.0.0.1, ::1, localhost, the build's service domain and
    // SharePoint domain and any subdomain of them.
    static ServerCertificate const& shared_server();

private:
    TempDir m_dir{"zorvel-ca"};
    std::filesystem::path m_cert;
    std::filesystem::path m_key;
    int m_issued{0};
};

}  // namespace test_support
