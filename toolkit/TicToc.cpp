#include "TicToc.h"

#include "Clock.h"

CTicToc::CTicToc(bool restartOnRead) : m_start(travo::Clock().GetTickCount()), m_restartOnRead(restartOnRead) {}

CTicToc::CTicToc(const std::string& name)
    : m_start(travo::Clock().GetTickCount()), m_restartOnRead(true), m_name(name) {}

uint32_t CTicToc::Tic() {
  m_start = travo::Clock().GetTickCount();
  return m_start;
}

double CTicToc::Toc() {
  uint32_t now = travo::Clock().GetTickCount();
  uint32_t elapsed = now - m_start;  // unsigned: right across the wrap
  if (m_restartOnRead) m_start = now;
  return elapsed * 0.001;
}
