// TLS stays verified: a server whose certificate no authority vouches for is no answer.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "api/http_client.hpp"
#include "support/temp_dir.hpp"
#include "update/download.hpp"
#include "update/fakes.hpp"
#include "update/update_check.hpp"

namespace quorvin::update {
namespace {
namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1, written as PEM files.
void write_self_signed(const fs::path& cert_path, const fs::path& key_path) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048),
                                                                  &EVP_PKEY_free);
    const std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    ASSERT_TRUE(key && cert);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
    FILE* cert_file = std::fopen(cert_path.c_str(), "w");
    FILE* key_file = std::fopen(key_path.c_str(), "w");
    ASSERT_TRUE(cert_file && key_file);
    PEM_write_X509(cert_file, cert.get());
    PEM_write_PrivateKey(key_file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(cert_file);
    std::fclose(key_file);
}

TEST(UpdateOverTls, UntrustedCertificateIsNoAnswer) {
    const quorvin::testing::TempDir dir;
    write_self_signed(dir / "cert.pem", dir / "key.pem");
    httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/.*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version":"9.9.9"})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
    const auto url = fmt::format("https://127.0.0.1:{}/downloads/x", port);

    testing::FakeSettings settings;
    const auto client = new_http_client(std::nullopt);
    HttpTransport& http = **client;
    const auto env = testing::fake_env({{"HOME", dir.path()}, {manifest_url_env, url}});
    const auto check = cmd_check_update(CheckDeps{settings, http, env, "0.1.12"});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->reason, "network.unreachable");
    const auto stored = cmd_download_update(http, env, url, std::string(64, 'a'), std::nullopt);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), "download.unreachable");

    server.stop();
    thread.join();
}

}  // namespace
}  // namespace quorvin::update
