/**
 * The web dashboard lives at the API's origin, without the trailing "api"
 * segment. Only http(s) addresses are opened.
 */
export function dashboardUrl(apiBaseUrl: string | null | undefined): string | null {
  if (!apiBaseUrl) return null;
  let url: URL;
  try {
    url = new URL(apiBaseUrl.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  const segments = url.pathname.split('/').filter((s) => s.length > 0);
  if (segments.length > 0 && segments[segments.length - 1].toLowerCase() === 'api') segments.pop();
  return segments.length > 0 ? `${url.origin}/${segments.join('/')}` : url.origin;
}
