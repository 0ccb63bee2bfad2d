// The cloud account service, called from the page itself. The core holds the tokens once linked.

import { cloudBase } from '../../lib/account';

const builtIn: string = cloudBase((import.meta.env.VITE_TUNEGROVE_CLOUD_URL as string | undefined) ?? '', 'http://127.0.0.1:8787');
let base = builtIn;

export const cloudBaseUrl = (): string => base;
export function setCloudBaseUrl(text: string): void {
  base = cloudBase(text, builtIn);
}

export interface CloudSession {
  accountId: string;
  email: string;
  accessToken: string;
  refreshToken: string;
  expiresAt: number | string | null;
}

interface RequestOptions {
  method?: string;
  body?: unknown;
  token?: string;
  headers?: Record<string, string>;
}

export async function cloudRequest<T>(path: string, options: RequestOptions = {}): Promise<T | null> {
  const headers: Record<string, string> = { ...options.headers, Accept: 'application/json' };
  if (options.body !== undefined && !Object.keys(headers).some((h) => h.toLowerCase() === 'content-type'))
    headers['Content-Type'] = 'application/json';
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  const response = await fetch(`${base}${path}`, {
    method: options.method ?? 'GET',
    headers,
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  });
  if (response.status < 200 || response.status > 299) {
    const data = (await response.json().catch(() => null)) as { error?: unknown } | null;
    throw new Error(data && typeof data.error === 'string' ? data.error : `HTTP ${response.status}`);
  }
  if (response.status === 204) return null;
  return (await response.json()) as T;
}

export const cloudHealth = () => cloudRequest('/health');
export const cloudRegister = (email: string, password: string) =>
  cloudRequest<CloudSession>('/auth/register', { method: 'POST', body: { email, password } });
export const cloudLogin = (email: string, password: string) =>
  cloudRequest<CloudSession>('/auth/login', { method: 'POST', body: { email, password } });
export const cloudLogout = (refreshToken: string) => cloudRequest('/auth/logout', { method: 'POST', body: { refreshToken } });
export const providerLink = (provider: 'google' | 'discord'): string => `${base}/auth/oauth/${provider}/start`;
