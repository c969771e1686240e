#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PackageServer.h"
#include "RecorderView.h"
#include "ScratchFolder.h"
#include "session/Session.h"

// A whole download session in the test's process, with the real kit, nginx, a tracker and
// seeders, and a recorder as its view. The settings store, the temporary folders and the kit's
// files live in a scratch folder.
class SessionTest : public ::testing::Test {
  protected:
    static constexpr const char* kProductName = "TwSessionTest";

    void SetUp() override;
    void TearDown() override;

    // Starts the product server; the test fails when it cannot.
    void Serve(fixtures::PackageServer::Options options);
    static fixtures::PackageServer::Options Files(std::vector<std::string> names,
                                                  uint64_t size = 2u << 20);

    // The product as the server publishes it, expecting `installPacketSize` bytes.
    ProductConfig Product(int64_t installPacketSize = 1 << 20) const;
    // Short fetch pauses and a fast poll; the real version check.
    session::SessionOptions Options() const;

    void MakeSession(const ProductConfig& product, session::SessionOptions options);
    void MakeSession() { MakeSession(Product(), Options()); }
    // Set-up of a normal start, until the start button is enabled.
    void SetUpUntilReady();
    // The files served by the web seed alone at nginx's `rate` (slow enough to be seen
    // downloading), a session set up and started into the save folder.
    void StartFromTheWebSeed(std::vector<std::string> names, uint64_t size,
                             const std::string& rate);
    // The folder chosen and the start confirmed; waits for the session's end.
    void StartInto(const std::filesystem::path& saveFolder);
    // The exit sequence, until the view is closed.
    void ExitUntilClosed();

    // Runs the event loop until `done` or the time is up.
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool WaitForOutcome(std::chrono::milliseconds limit = std::chrono::seconds(60));

    std::filesystem::path ProductTemp() const;
    std::filesystem::path SaveFolder() const { return scratch_ / "save"; }
    // The payload's bytes are where the session put them.
    void ExpectDownloaded(const std::string& name, const std::filesystem::path& folder);
    // Whether some error line of the log equals `line`.
    bool Logged(const std::string& line) const;

    fixtures::ScratchFolder scratch_;
    std::unique_ptr<fixtures::PackageServer> server_;
    RecorderView view_;
    std::unique_ptr<session::Session> session_;
    fixtures::LogCapture log_;
};

// `expected` appears in `lines` in this order (other lines may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected);
