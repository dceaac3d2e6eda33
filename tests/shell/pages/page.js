// Collects what frames of other origins report about the bridge.
window.frameReports = [];
window.addEventListener('message', (e) => {
  if (e.data && e.data.frameReport) window.frameReports.push(e.data.frameReport);
});
