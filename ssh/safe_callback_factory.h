#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace ox::ssh::util {

// The base of every SSH object that hands callbacks to others who may outlive
// it: the callbacks it makes do nothing once it is destroyed.
class safe_callback_factory_t {
public:
    safe_callback_factory_t(const safe_callback_factory_t&) = delete;
    safe_callback_factory_t& operator=(const safe_callback_factory_t&) = delete;

protected:
    safe_callback_factory_t() : destroyed_(std::make_shared<bool>(false)) {}
    ~safe_callback_factory_t() { *destroyed_ = true; }

    // `f` while this object lives; afterwards a call does nothing and returns
    // a default value (an empty pointer for an owning pointer).
    template <typename R, typename... Args> std::function<R(Args...)> safe_wrap(std::function<R(Args...)> f) const
    {
        return [destroyed = destroyed_, f = std::move(f)](Args... args) -> R {
            if (*destroyed)
                return R();
            return f(std::forward<Args>(args)...);
        };
    }

    // Posts to `loop` a call of the function held in `member` (a member of this
    // object) with `args`; the function is moved out of the member first, so
    // that it may set a new one. Nothing happens if this object is gone by then.
    // Serves to deliver a result later, never from inside the asking call.
    template <typename... Params, typename... Args>
    void safe_post(boost::asio::io_context& loop, std::function<void(Params...)>& member, Args&&... args) const
    {
        boost::asio::post(loop, [destroyed = destroyed_, member = &member,
                                 args = std::make_tuple(std::forward<Args>(args)...)]() mutable {
            if (*destroyed)
                return;
            std::function<void(Params...)> f = std::move(*member);
            *member = nullptr;
            if (f)
                std::apply(f, std::move(args));
        });
    }

private:
    // Shared with every callback made here; true once this object is destroyed.
    std::shared_ptr<bool> destroyed_;
};

} // namespace ox::ssh::util
