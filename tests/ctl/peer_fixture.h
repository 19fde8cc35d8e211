#pragma once
// A tool connector run on one event loop against a peer played by the test,
// with the log recorded: the loop runs until it has nothing left to do, a
// handler stops it or a handler throws.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "../common/recording_log.h"
#include "ctl/peer_link.h"
#include "error.pb.h"
#include "tests/support/temp_dir.h"

class peer_fixture : public testing::Test {
protected:
    void SetUp() override
    {
        cf_log_t::level_ = cf_log_t::Info;
        cf_set_log(log_);
    }
    void TearDown() override { cf_log_t::level_ = cf_log_t::Debug; }

    // Runs the loop (at most 5 s); returns what a handler threw.
    std::exception_ptr run()
    {
        try {
            io_.restart();
            io_.run_for(std::chrono::seconds(5));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // The bare ox::ErrorCode thrown; EC_OK for nothing or another exception.
    static ox::ErrorCode bare_code(const std::exception_ptr& thrown)
    {
        if (!thrown)
            return ox::EC_OK;
        try {
            std::rethrow_exception(thrown);
        } catch (ox::ErrorCode code) {
            return code;
        } catch (...) {
        }
        return ox::EC_OK;
    }

    boost::asio::io_context io_;
    std::shared_ptr<recording_log_t> log_ = std::make_shared<recording_log_t>();
};

// The peer listens on a socket in a temporary directory: the client under test
// connects there with its own connect, then accept() takes the peer's end.
class listening_peer_fixture : public peer_fixture {
protected:
    void SetUp() override
    {
        peer_fixture::SetUp();
        acceptor_.emplace(io_, boost::asio::local::stream_protocol::endpoint(path()));
    }
    void TearDown() override
    {
        acceptor_.reset();
        ::unlink(path().c_str());
        peer_fixture::TearDown();
    }

    std::string path() const { return dir_ + "/peer"; }
    void accept() { acceptor_->accept(peer_); }
    int peer() { return peer_.native_handle(); }

    temp_dir_t temp_{"ctl-"};
    std::string dir_ = temp_.path().string();
    std::optional<boost::asio::local::stream_protocol::acceptor> acceptor_;
    oc_local_socket_t peer_{io_};
};
