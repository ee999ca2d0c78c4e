/*
 * Keeps one process-wide render service pointer in an atomic; RegisterPageRenderService replaces
 * it, and PageRenderService reads it, giving null until registration.
 */
#include "LumoraPageRendering.h"

#include <atomic>

namespace lumora {

namespace {

std::atomic<TPDFPageRenderService*>& Registered()
{
    // A function-local static is initialized on first call, so registering from another file's
    // static initializer still finds it ready.
    static std::atomic<TPDFPageRenderService*> service{nullptr};
    return service;
}

} // namespace

void RegisterPageRenderService(TPDFPageRenderService* service)
{
    Registered().store(service);
}

TPDFPageRenderService* PageRenderService()
{
    return Registered().load();
}

} // namespace lumora
