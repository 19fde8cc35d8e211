#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace ox::ssh::util {

// Destroys what `handle` owns (a std::unique_ptr, a std::function) on a later
// turn of `loop`, or when the loop discards its handlers at shutdown. For an
// object that would otherwise be destroyed while one of its own member
// functions is still on the stack. The caller's handle is empty afterwards.
template <typename Handle> void delete_later(boost::asio::io_context& loop, Handle&& handle)
{
    using handle_t = std::remove_cvref_t<Handle>;
    auto holder = std::make_shared<handle_t>(std::move(handle));
    handle = handle_t();
    boost::asio::post(loop, [holder]() mutable { holder.reset(); });
}

} // namespace ox::ssh::util
